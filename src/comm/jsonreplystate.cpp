/*
 * Decides whether a JSON object or array in raw bytes has closed by counting brackets outside
 * strings, so {"a":"}"} is Complete only at its last byte. Empty or all-whitespace input stays
 * Incomplete.
 */
#include "comm/jsonreplystate.h"

JsonReplyState jsonReplyState(const QByteArray& bytes)
{
    int depth = 0;
    bool started = false;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (!started) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            if (c != '{' && c != '[')
                return JsonReplyState::NotJson;
            // The opening bracket falls through to the count below, so depth starts at 1.
            started = true;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return JsonReplyState::Complete;
        }
    }
    return JsonReplyState::Incomplete;
}
