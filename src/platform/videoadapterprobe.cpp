/*
 * The timeout is ignored and an empty array is returned.
 */
#include "platform/videoadapterprobe.h"

QByteArray queryVideoAdapterStatus(int)
{
    return {};
}
