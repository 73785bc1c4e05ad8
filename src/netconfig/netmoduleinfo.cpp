/*
 * Resets every field of a port to empty text by assigning a default value.
 */
#include "netconfig/netmoduleinfo.h"

void NetModulePortInfo::clear()
{
    *this = NetModulePortInfo();
}
