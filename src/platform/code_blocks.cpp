/*
 * Wraps the program's closures as hand-built blocks in the block ABI, so interfaces that take
 * blocks can keep and call them. CreateBlockWithProcedure stores the closure in an entry of the
 * process-wide list and returns the literal inside that entry; the literal's invoke pointer is a
 * per-kind thunk that routes to BlockInvoke or BlockInvokeByRef, which find the entry by
 * descriptor address under the list's recursive lock and run a copy of the closure. The runtime's
 * copy and dispose helpers count heap copies, and the last dispose clears the entry.
 * TCodeBlocksModule owns the list and checks the whole path with SelfTest at start-up.
 */
#include "platform/code_blocks.h"

#include <Block.h>

#include <QLoggingCategory>

#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>

// The class of a block literal that lives outside the heap; _Block_copy turns it into a heap block.
extern "C" void* _NSConcreteStackBlock[32];

Q_LOGGING_CATEGORY(lcBlocks, "lp.platform.blocks")

namespace {

// Atomic because the runtime may call the helpers on any thread; while it is null the helpers,
// CreateBlock and block calls return early.
std::atomic<TObjCBlockList*> GBlockList{nullptr};

// The runtime calls this once for each heap copy it makes of a literal (a copy of a heap copy
// only counts references inside the runtime), and the dispose helper once when such a copy
// goes: the entry, and the descriptor all copies share, end with the last one.
void BlockCopyHelper(void*, void* source)
{
    TObjCBlockList* list = GBlockList.load();
    if (list == nullptr) return;
    std::lock_guard guard(list->Lock());
    const int idx = list->FindMatchingBlock(source);
    // Found by the source's descriptor; an unknown or already cleared block changes nothing.
    if (idx >= 0) ++list->BlockList()[size_t(idx)]->Copies;
}

void BlockDisposeHelper(void* block)
{
    TObjCBlockList* list = GBlockList.load();
    if (list == nullptr) return;
    std::lock_guard guard(list->Lock());
    const int idx = list->FindMatchingBlock(block);
    // Example: a literal copied twice has Copies 2; the first dispose leaves 1, the second reaches
    // 0 and clears the entry with its descriptor.
    if (idx >= 0 && --list->BlockList()[size_t(idx)]->Copies <= 0) list->ClearBlock(idx);
}

// Widens an integer to the pointer-sized argument the generic invoke takes.
void* Arg(std::intptr_t v) { return reinterpret_cast<void*>(v); }

// One invoke function per kind with that kind's exact prototype; all of them end in the
// generic invoke, so a caller never calls a function through a type it does not have.
void Invoke1(void* b) { BlockInvoke(b, nullptr, nullptr, nullptr, nullptr); }
void Invoke2(void* b, void* a1) { BlockInvoke(b, a1, nullptr, nullptr, nullptr); }
void Invoke3(void* b, void* a1, void* a2) { BlockInvoke(b, a1, a2, nullptr, nullptr); }
void Invoke4(void* b, void* a1, void* a2, void* a3) { BlockInvoke(b, a1, a2, a3, nullptr); }
void Invoke5(void* b, void* a1, void* a2, void* a3, void* a4) { BlockInvoke(b, a1, a2, a3, a4); }
// The int32 travels pointer-wide; BlockInvoke narrows it back through uint32, so -1 arrives as -1.
void Invoke6(void* b, std::int32_t v) { BlockInvoke(b, Arg(v), nullptr, nullptr, nullptr); }
// The rectangle kind takes a struct by value and returns a Boolean, so it uses its own generic
// invoke that passes the rectangle by reference.
bool Invoke7(void* b, TNSRect rect) { return BlockInvokeByRef(b, rect) != 0; }
void* Invoke8(void* b, void* a1, void* a2) { return Arg(BlockInvoke(b, a1, a2, nullptr, nullptr)); }

void* InvokeFor(TProcType type)
{
    switch (type) {
    case TProcType::pt1: return reinterpret_cast<void*>(&Invoke1);
    case TProcType::pt2: return reinterpret_cast<void*>(&Invoke2);
    case TProcType::pt3: return reinterpret_cast<void*>(&Invoke3);
    case TProcType::pt4: return reinterpret_cast<void*>(&Invoke4);
    case TProcType::pt5: return reinterpret_cast<void*>(&Invoke5);
    case TProcType::pt6: return reinterpret_cast<void*>(&Invoke6);
    case TProcType::pt7: return reinterpret_cast<void*>(&Invoke7);
    case TProcType::pt8: return reinterpret_cast<void*>(&Invoke8);
    case TProcType::ptNone: break;
    }
    // ptNone, or any other value, gets the no-argument thunk; BlockInvoke then runs nothing for an
    // entry of kind ptNone.
    return reinterpret_cast<void*>(&Invoke1);
}

void* CreateBlock(TAnyProc aProc, TProcType aType)
{
    TObjCBlockList* list = GBlockList.load();
    if (list == nullptr) return nullptr;
    std::lock_guard guard(list->Lock());
    // The returned literal stays at its address until its entry is cleared, since each entry is
    // heap-allocated on its own.
    return list->AddNewBlock(std::move(aProc), aType);
}

// Runs the closure with the list locked; an exception stops here, with a debug line.
template <class F>
std::intptr_t CallLocked(void* block, F&& call)
{
    TObjCBlockList* list = GBlockList.load();
    if (list == nullptr) return 0;
    std::lock_guard guard(list->Lock());
    const int idx = list->FindMatchingBlock(block);
    if (idx < 0) {
        qCDebug(lcBlocks, "Call of a disposed or unknown block %p ignored", block);
        return 0;
    }
    // A copy: the closure may release the last copy of its own block, which ends the entry.
    const TBlockInfo& entry = *list->BlockList()[size_t(idx)];
    const TAnyProc proc = entry.LocProc;
    const TProcType type = entry.ProcType;
    try {
        // The lock is still held here: a closure that creates or calls blocks re-enters the
        // recursive mutex on this thread, while other threads wait until it returns.
        return call(type, proc);
    } catch (const std::exception& e) {
        qCDebug(lcBlocks, "Block %p raised an error: %s", block, e.what());
    } catch (...) {
        qCDebug(lcBlocks, "Block %p raised an unknown error", block);
    }
    // A caught exception yields the same 0 as an unknown block.
    return 0;
}

}  // namespace

// --- TObjCBlockList ------------------------------------------------------------------------------

TObjCBlockList::~TObjCBlockList()
{
    std::lock_guard guard(FLock);
    // Last to first, so each erase leaves the lower indices still to be cleared in place.
    for (int i = int(FBlockList.size()) - 1; i >= 0; --i) ClearBlock(i);
}

Block_Literal* TObjCBlockList::AddNewBlock(TAnyProc aTProc, TProcType aType)
{
    auto info = std::make_unique<TBlockInfo>();
    Block_Literal& b = info->BlockStructure;
    // _Block_copy reads Isa, Flags and the descriptor; kBlockHasCopyDispose makes it call
    // BlockCopyHelper for each heap copy and the dispose helper when one goes.
    b.Isa = static_cast<void*>(_NSConcreteStackBlock);
    b.Invoke = InvokeFor(aType);
    b.Flags = kBlockHasCopyDispose;
    b.Reserved = 0;
    info->ProcType = aType;
    info->LocProc = std::move(aTProc);
    // One descriptor per entry: its address is the block's identity that FindMatchingBlock
    // compares. Size covers just the literal, so a heap copy is the literal's fields only.
    b.Descriptor = new Block_Descriptor{0, sizeof(Block_Literal), &BlockCopyHelper, &BlockDisposeHelper};
    FBlockList.push_back(std::move(info));
    // Copies starts at 0; a literal that is never copied keeps its entry until the list is
    // destroyed.
    return &FBlockList.back()->BlockStructure;
}

int TObjCBlockList::FindMatchingBlock(const void* aCurrBlock) const
{
    if (aCurrBlock == nullptr) return -1;
    // Works for a heap copy too, since the runtime copies the descriptor pointer along with the
    // rest of the literal.
    const Block_Descriptor* wanted = static_cast<const Block_Literal*>(aCurrBlock)->Descriptor;
    for (size_t i = 0; i < FBlockList.size(); ++i)
        if (FBlockList[i]->BlockStructure.Descriptor == wanted) return int(i);
    return -1;
}

void TObjCBlockList::ClearBlock(int idx)
{
    // An index out of range does nothing.
    if (idx < 0 || size_t(idx) >= FBlockList.size()) return;
    // Moved out first: the closure's captures may release blocks of their own when they go,
    // which re-enters this list on the same thread.
    std::unique_ptr<TBlockInfo> info = std::move(FBlockList[size_t(idx)]);
    FBlockList.erase(FBlockList.begin() + idx);
    delete info->BlockStructure.Descriptor;
    info->BlockStructure.Descriptor = nullptr;
    info->BlockStructure.Isa = nullptr;
    info.reset();
}

TObjCBlockList* GlobalBlockList() { return GBlockList.load(); }

// --- invoke ----------------------------------------------------------------------------------------

std::intptr_t BlockInvoke(void* block, void* a1, void* a2, void* a3, void* a4)
{
    return CallLocked(block, [&](TProcType type, const TAnyProc& p) -> std::intptr_t {
        switch (type) {
        case TProcType::pt1: std::get<TProc1>(p)(); break;
        case TProcType::pt2: std::get<TProc2>(p)(a1); break;
        case TProcType::pt3: std::get<TProc3>(p)(a1, a2); break;
        case TProcType::pt4: std::get<TProc4>(p)(a1, a2, a3); break;
        case TProcType::pt5: std::get<TProc5>(p)(a1, a2, a3, a4); break;
        case TProcType::pt6:
            // Keeping the low 32 bits undoes Invoke6's widening.
            std::get<TProc6>(p)(static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a1))));
            break;
        // Only pt8 returns a value; its pointer becomes the pointer-sized result.
        case TProcType::pt8: return reinterpret_cast<std::intptr_t>(std::get<TProc8>(p)(a1, a2));
        case TProcType::pt7:
        case TProcType::ptNone: break;
        }
        return 0;
    });
}

std::intptr_t BlockInvokeByRef(void* block, const TNSRect& rect)
{
    return CallLocked(block, [&](TProcType type, const TAnyProc& p) -> std::intptr_t {
        if (type != TProcType::pt7) return 0;
        // The Boolean becomes 1 or 0 here and Invoke7 turns it back into bool.
        return std::get<TProc7>(p)(rect) ? 1 : 0;
    });
}

// Straight to the runtime, whose helpers then update the entry's count.
void* BlockCopy(const void* block) { return _Block_copy(block); }

void BlockRelease(const void* block) { _Block_release(block); }

// --- TObjCBlock ------------------------------------------------------------------------------------

void* TObjCBlock::CreateBlockWithProcedure(TProc1 aProc) { return CreateBlock(std::move(aProc), TProcType::pt1); }
void* TObjCBlock::CreateBlockWithProcedure(TProc2 aProc) { return CreateBlock(std::move(aProc), TProcType::pt2); }
void* TObjCBlock::CreateBlockWithProcedure(TProc3 aProc) { return CreateBlock(std::move(aProc), TProcType::pt3); }
void* TObjCBlock::CreateBlockWithProcedure(TProc4 aProc) { return CreateBlock(std::move(aProc), TProcType::pt4); }
void* TObjCBlock::CreateBlockWithProcedure(TProc5 aProc) { return CreateBlock(std::move(aProc), TProcType::pt5); }
void* TObjCBlock::CreateBlockWithProcedure(TProc6 aProc) { return CreateBlock(std::move(aProc), TProcType::pt6); }
void* TObjCBlock::CreateBlockWithProcedure(TProc7 aProc) { return CreateBlock(std::move(aProc), TProcType::pt7); }
void* TObjCBlock::CreateBlockWithProcedure(TProc8 aProc) { return CreateBlock(std::move(aProc), TProcType::pt8); }

void TObjCBlock::MethodTrampoline(void* block, std::intptr_t receiver, std::intptr_t a2, std::intptr_t a3,
                                  std::intptr_t a4)
{
    // The receiver and the next three values become the pt5 closure's four arguments, called
    // through the literal's own invoke pointer as the runtime would.
    BlockCall<void, void*, void*, void*, void*>(block, Arg(receiver), Arg(a2), Arg(a3), Arg(a4));
}

void TObjCBlock::SelfTest(TTrampoline trampoline)
{
    auto sum = std::make_shared<std::int64_t>(0);
    void* literal = CreateBlockWithProcedure(TProc5([sum](void* a1, void* a2, void* a3, void* a4) {
        *sum = std::int64_t(reinterpret_cast<std::intptr_t>(a1)) + reinterpret_cast<std::intptr_t>(a2) +
               reinterpret_cast<std::intptr_t>(a3) + reinterpret_cast<std::intptr_t>(a4);
    }));
    bool entryGone = false;
    if (literal != nullptr) {
        const Block_Descriptor* descriptor = static_cast<Block_Literal*>(literal)->Descriptor;
        void* heap = BlockCopy(literal);
        // Expected: the closure stores 1 + 2 + 3 + 4 = 10 into sum.
        trampoline(heap, 1, 2, 3, 4);
        // The only heap copy goes, so Copies falls from 1 to 0 and the entry should be gone; the
        // loop below checks by the descriptor address saved before the release.
        BlockRelease(heap);
        TObjCBlockList* list = GlobalBlockList();
        std::lock_guard guard(list->Lock());
        entryGone = true;
        for (const auto& info : list->BlockList())
            if (info->BlockStructure.Descriptor == descriptor) entryGone = false;
    }
    // A null literal leaves sum 0 and entryGone false, so that fails as well.
    if (*sum != 10 || !entryGone) throw std::runtime_error("Objective-C code block self-test failed!");
}

// --- module ----------------------------------------------------------------------------------------

TCodeBlocksModule::TCodeBlocksModule()
{
    auto* list = new TObjCBlockList;
    TObjCBlockList* expected = nullptr;
    // Installing only over null lets one module at a time own the list; a second one throws and
    // leaves the first untouched.
    if (!GBlockList.compare_exchange_strong(expected, list)) {
        delete list;
        throw std::logic_error("The code block module is running already");
    }
    try {
        TObjCBlock::SelfTest();
    } catch (...) {
        // Cleared and freed in one step, so the global never keeps the freed list.
        delete GBlockList.exchange(nullptr);
        throw;
    }
}

TCodeBlocksModule::~TCodeBlocksModule() { delete GBlockList.exchange(nullptr); }

std::unique_ptr<TCodeBlocksModule> StartCodeBlocks(const char* program)
{
    try {
        return std::make_unique<TCodeBlocksModule>();
    } catch (const std::exception& e) {
        // Only a std::exception is reported, as "<program>: <message>"; anything else propagates.
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    }
    return nullptr;
}
