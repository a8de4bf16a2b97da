#include "ui/desktop/program_modules.h"

#include "ui/desktop/touch_bar_controller.h"

std::unique_ptr<TProgramModules> TProgramModules::Start(const char* program)
{
    std::unique_ptr<TCodeBlocksModule> blocks = StartCodeBlocks(program);
    if (!blocks) return nullptr;
    return std::unique_ptr<TProgramModules>(new TProgramModules(std::move(blocks)));
}

TProgramModules::TProgramModules(std::unique_ptr<TCodeBlocksModule> blocks) : FBlocks(std::move(blocks)) {}

TProgramModules::~TProgramModules()
{
    // The controller gives its observer block back while the block list still exists.
    FreeTouchBar();
}
