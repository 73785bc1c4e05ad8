"""The fault list both peers take: each fault a dict with "kind" and the
optional members "unit", "function", "address" (the request must match
them), "after" (spares the first N matching requests) and "times" (then the
fault is spent). The first fault that matches wins."""


class Faults:
    def __init__(self, faults):
        self.faults = faults

    def match(self, seen):
        for fault in self.faults:
            if "times" in fault and fault["times"] <= 0:
                continue
            if any(key in fault and fault[key] != seen[key]
                   for key in ("unit", "function", "address")):
                continue
            fault["matched"] = fault.get("matched", 0) + 1
            if fault["matched"] <= fault.get("after", 0):
                continue
            if "times" in fault:
                fault["times"] -= 1
            return fault
        return None
