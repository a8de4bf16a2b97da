#include "ui/appearance/message_bus.h"

TUIMessageBus& TUIMessageBus::Instance()
{
    // Lives for the process: listeners disconnect through their context objects.
    static TUIMessageBus* bus = new TUIMessageBus;
    return *bus;
}
