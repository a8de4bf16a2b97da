#pragma once

// Closures of the program as blocks in the block ABI of libBlocksRuntime, for the interfaces that
// take a block (a dialog's completion handler, a notification observer). Each block literal is
// built by hand with a descriptor of its own, so the descriptor's address identifies the block:
// the runtime's heap copies keep the descriptor pointer of the literal they were copied from.
// A process-wide list maps each live block to its closure; every call of a block looks the
// closure up there under one re-entrant lock, which stays held while the closure runs.
//
//   TCodeBlocksModule blocks;                  // once per program, in main(); runs the self-test
//   void* b = TObjCBlock::CreateBlockWithProcedure(TProc6([](int32_t r) { ... }));
//   void* heap = BlockCopy(b);                  // what an interface that keeps a block does
//   BlockCall<void, int32_t>(heap, 1);          // what it does to call it
//   BlockRelease(heap);                         // the last release disposes the entry
//
// A literal may be copied more than once: the entry counts its heap copies and ends when the
// runtime destroys the last of them.
//
// Creating, calling and disposing blocks is thread-safe. Exceptions never leave a block call:
// they are caught there and written to the debug log.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

// The kinds of closure, in this order; a block's invoke function has the prototype of its kind.
enum class TProcType { ptNone, pt1, pt2, pt3, pt4, pt5, pt6, pt7, pt8 };

// A rectangle passed by value: x, y, width, height.
struct TNSRect {
    double x = 0, y = 0, width = 0, height = 0;
};

using TProc1 = std::function<void()>;
using TProc2 = std::function<void(void*)>;
using TProc3 = std::function<void(void*, void*)>;
using TProc4 = std::function<void(void*, void*, void*)>;
using TProc5 = std::function<void(void*, void*, void*, void*)>;
using TProc6 = std::function<void(std::int32_t)>;
using TProc7 = std::function<bool(const TNSRect&)>;
using TProc8 = std::function<void*(void*, void*)>;
// The variant's index is the TProcType of the closure it holds.
using TAnyProc = std::variant<std::monostate, TProc1, TProc2, TProc3, TProc4, TProc5, TProc6, TProc7, TProc8>;

struct Block_Descriptor {
    std::uint64_t Reserved;
    std::uint64_t Size;
    void (*copy_helper)(void* dst, void* src);
    void (*dispose_helper)(void* block);
};
static_assert(sizeof(Block_Descriptor) == 32);

struct Block_Literal {
    void* Isa;
    std::int32_t Flags;
    std::int32_t Reserved;
    void* Invoke;
    Block_Descriptor* Descriptor;
};
static_assert(sizeof(Block_Literal) == 32);

// Flags of every literal made here: the descriptor has copy and dispose helpers.
inline constexpr std::int32_t kBlockHasCopyDispose = 0x02000000;

struct TBlockInfo {
    Block_Literal BlockStructure{};
    TAnyProc LocProc;
    TProcType ProcType = TProcType::ptNone;
    int Copies = 0;  // heap copies of the literal that the runtime has not destroyed yet
};

class TObjCBlockList {
public:
    TObjCBlockList() = default;
    // Clears every remaining entry, last to first, under the lock.
    ~TObjCBlockList();
    TObjCBlockList(const TObjCBlockList&) = delete;
    TObjCBlockList& operator=(const TObjCBlockList&) = delete;

    // Entries in the order they were added. Each entry has a heap address of its own, so a
    // literal stays where it is while later entries come and go.
    const std::vector<std::unique_ptr<TBlockInfo>>& BlockList() const { return FBlockList; }
    std::recursive_mutex& Lock() { return FLock; }

    // The caller holds the lock for these three.
    Block_Literal* AddNewBlock(TAnyProc aTProc, TProcType aType);
    // Index of the first entry whose descriptor is aCurrBlock's descriptor; -1 for null or none.
    int FindMatchingBlock(const void* aCurrBlock) const;
    // Frees the descriptor, clears Isa, drops the closure and removes the entry.
    void ClearBlock(int idx);

private:
    std::vector<std::unique_ptr<TBlockInfo>> FBlockList;
    std::recursive_mutex FLock;
};

// The process-wide list; null before TCodeBlocksModule starts and after it ends.
TObjCBlockList* GlobalBlockList();

struct TObjCBlock {
    // A new block literal for the closure, or null when there is no list. Pass it at once to the
    // interface that takes it; that interface copies it when it keeps it.
    static void* CreateBlockWithProcedure(TProc1 aProc);
    static void* CreateBlockWithProcedure(TProc2 aProc);
    static void* CreateBlockWithProcedure(TProc3 aProc);
    static void* CreateBlockWithProcedure(TProc4 aProc);
    static void* CreateBlockWithProcedure(TProc5 aProc);
    static void* CreateBlockWithProcedure(TProc6 aProc);
    static void* CreateBlockWithProcedure(TProc7 aProc);
    static void* CreateBlockWithProcedure(TProc8 aProc);

    // How a block is called where an object method would be: receiver first, selector dropped.
    using TTrampoline = void (*)(void* block, std::intptr_t receiver, std::intptr_t a2, std::intptr_t a3,
                                 std::intptr_t a4);
    static void MethodTrampoline(void* block, std::intptr_t receiver, std::intptr_t a2, std::intptr_t a3,
                                 std::intptr_t a4);
    // Start-up check: a four-argument block copied, called through the trampoline with 1, 2, 3,
    // 4, released. Throws std::runtime_error("Objective-C code block self-test failed!") unless
    // the closure saw the sum 10 and the release removed its entry.
    static void SelfTest(TTrampoline trampoline = &MethodTrampoline);
};

// The generic invoke of every kind but pt7: up to four pointer-sized arguments, a pointer-sized
// result (pt8's pointer, 0 for the others). 0 without a call when the block is unknown.
std::intptr_t BlockInvoke(void* block, void* a1, void* a2, void* a3, void* a4);
// The invoke of pt7: the Boolean of the closure as 0 or 1; 0 for anything else.
std::intptr_t BlockInvokeByRef(void* block, const TNSRect& rect);

// The runtime side, as an interface that takes blocks uses it.
void* BlockCopy(const void* block);
void BlockRelease(const void* block);
// Calls the block through its invoke function with the exact prototype of its kind.
template <class R, class... A>
R BlockCall(void* block, A... args)
{
    auto invoke = reinterpret_cast<R (*)(void*, A...)>(static_cast<Block_Literal*>(block)->Invoke);
    return invoke(block, args...);
}

// The module's lifetime: creates the list and runs the self-test (which throws on failure);
// the destructor clears the global first, then frees the list. One at a time per process.
class TCodeBlocksModule {
public:
    TCodeBlocksModule();
    ~TCodeBlocksModule();
    TCodeBlocksModule(const TCodeBlocksModule&) = delete;
    TCodeBlocksModule& operator=(const TCodeBlocksModule&) = delete;
};

// For main(): starts the module and runs the self-test; on failure writes the error to standard
// error and returns null, and the program should stop.
std::unique_ptr<TCodeBlocksModule> StartCodeBlocks(const char* program);
