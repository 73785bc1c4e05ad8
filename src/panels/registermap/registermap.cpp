/*
 * Turns a model's register table into a map of items, keyed by each item's key. Because
 * QMap::insert replaces, a later block with the same key wins.
 */
#include "panels/registermap/registermap.h"

std::shared_ptr<RegisterMap> buildRegisterMap(const QVector<RegisterBlock>& blocks)
{
    auto map = std::make_shared<RegisterMap>();
    for (const RegisterBlock& block : blocks) {
        auto item = std::make_shared<RegisterItem>(block.label, block.address, block.count, block.kind,
                                                   block.area);
        map->insert(item->key(), item);
    }
    return map;
}
