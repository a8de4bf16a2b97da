#pragma once

// What both programs start before their window and end after it: the code blocks with their
// start-up self-test, and the platform services (the busy indicator). The touch bar
// controller, when a window made one, ends first.

#include "platform/code_blocks.h"
#include "ui/desktop/please_wait.h"

#include <memory>

class TProgramModules {
public:
    // Null when the code block self-test failed; the error is on standard error then and the
    // program should stop.
    static std::unique_ptr<TProgramModules> Start(const char* program);
    ~TProgramModules();

private:
    explicit TProgramModules(std::unique_ptr<TCodeBlocksModule> blocks);
    std::unique_ptr<TCodeBlocksModule> FBlocks;
    TPleaseWaitRegistration FPleaseWait;
};
