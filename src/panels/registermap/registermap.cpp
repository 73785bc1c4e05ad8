#include "panels/registermap/registermap.h"

std::shared_ptr<RegisterMap> buildRegisterMap(const QVector<RegisterSpec>& specs)
{
    auto map = std::make_shared<RegisterMap>();
    for (const RegisterSpec& spec : specs) {
        auto item = std::make_shared<RegisterItem>(spec.label, spec.address, spec.count, spec.kind,
                                                   spec.area);
        map->insert(item->key(), item);
    }
    return map;
}
