/*
 * Hands out the one registry, created on the first call.
 */
#include "platform/platform_services.h"

TPlatformServices& TPlatformServices::Current()
{
    static TPlatformServices services;
    return services;
}
