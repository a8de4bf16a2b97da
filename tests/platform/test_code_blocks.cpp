// Blocks made from closures: every kind called through the block runtime with its own
// prototype, disposal through the runtime's last release, stale and foreign blocks, errors that
// stay inside a call, the start-up self-test, and the one lock held while a closure runs.
#include "platform/code_blocks.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Collects the debug lines of the block module while alive.
class LogCapture {
 public:
  // Installs Handler and keeps the handler it replaces so the destructor can put it back. Current
  // is pointed at this object so the static Handler knows which list to append to. Current is one
  // static slot, so only one capture can be active at a time.
  LogCapture() { previous = qInstallMessageHandler(&LogCapture::Handler); Current() = this; }
  ~LogCapture() { qInstallMessageHandler(previous); Current() = nullptr; }
  // Joins every captured line with newlines before searching, so a text is found wherever it sits
  // in any line.
  bool Contains(const char* text) const { return lines.join('\n').contains(QString::fromLatin1(text)); }
  QStringList lines;

 private:
  // A function-local static gives the plain-function handler a place to find the active capture,
  // since a Qt message handler carries no state of its own.
  static LogCapture*& Current() { static LogCapture* current = nullptr; return current; }
  static void Handler(QtMsgType, const QMessageLogContext& context, const QString& msg) {
    // Only messages in the block module's category are kept. All other messages are dropped here
    // and are not passed on to the previous handler.
    if (Current() != nullptr && QByteArray(context.category) == "lp.platform.blocks") Current()->lines.append(msg);
  }
  QtMessageHandler previous = nullptr;
};

// Turns a small integer into a pointer-sized argument, so a recognizable value such as 11 can
// travel through void* parameters and be compared afterwards.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }

// Number of entries the module's global list holds right now. Each test expects it back at zero
// once every block has had its last release.
size_t LiveBlocks() { return GlobalBlockList()->BlockList().size(); }

class CodeBlocks : public ::testing::Test {
 protected:
  // Each test gets a fresh module, which gives GlobalBlockList a list. Destroying the module after
  // the test clears any blocks still in it, as EndingTheModuleClearsBlocksTheRuntimeNeverCopied
  // shows.
  std::unique_ptr<TCodeBlocksModule> module = std::make_unique<TCodeBlocksModule>();
};

// --- every kind ------------------------------------------------------------------------------------

struct KindCase {
  const char* name;
  // The kind the list entry must record for this closure type; the test checks it against the
  // first and only entry.
  TProcType type;
  // Makes the block; the closure writes what it received into seen.
  void* (*make)(std::shared_ptr<std::vector<std::intptr_t>> seen);
  // Calls the heap copy as the runtime would and returns the block's result as an integer.
  std::intptr_t (*call)(void* heap);
  // Values the closure must have stored, in the order the call passed them.
  std::vector<std::intptr_t> expectedArgs;
  // What call returns for this kind; 0 for every kind whose block returns nothing.
  std::intptr_t expectedResult;
};

// By name: the default printer dumps the bytes, padding included.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

using Seen = std::shared_ptr<std::vector<std::intptr_t>>;
// Inverse of P: reads a pointer argument back as the integer that was passed.
std::intptr_t I(void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Each row pairs one closure type with a BlockCall signature of the same shape, so the
// runtime-style call must reach the closure with the right arguments and result.
const KindCase kKinds[] = {
    {"NoArguments", TProcType::pt1,
     [](Seen s) { return TObjCBlock::CreateBlockWithProcedure(TProc1([s] { s->push_back(-1); })); },
     [](void* b) { BlockCall<void>(b); return std::intptr_t(0); }, {-1}, 0},
    {"OnePointer", TProcType::pt2,
     [](Seen s) { return TObjCBlock::CreateBlockWithProcedure(TProc2([s](void* a) { s->push_back(I(a)); })); },
     [](void* b) { BlockCall<void, void*>(b, P(11)); return std::intptr_t(0); }, {11}, 0},
    {"TwoPointers", TProcType::pt3,
     [](Seen s) { return TObjCBlock::CreateBlockWithProcedure(TProc3([s](void* a, void* c) { *s = {I(a), I(c)}; })); },
     [](void* b) { BlockCall<void, void*, void*>(b, P(1), P(2)); return std::intptr_t(0); }, {1, 2}, 0},
    {"ThreePointers", TProcType::pt4,
     [](Seen s) {
       return TObjCBlock::CreateBlockWithProcedure(TProc4([s](void* a, void* c, void* d) { *s = {I(a), I(c), I(d)}; }));
     },
     [](void* b) { BlockCall<void, void*, void*, void*>(b, P(1), P(2), P(3)); return std::intptr_t(0); }, {1, 2, 3}, 0},
    {"FourPointers", TProcType::pt5,
     [](Seen s) {
       return TObjCBlock::CreateBlockWithProcedure(
           TProc5([s](void* a, void* c, void* d, void* e) { *s = {I(a), I(c), I(d), I(e)}; }));
     },
     [](void* b) {
       // The arguments are passed in reverse order, so any two positions swapped on the way would
       // show up in expectedArgs.
       BlockCall<void, void*, void*, void*, void*>(b, P(4), P(3), P(2), P(1));
       return std::intptr_t(0);
     },
     {4, 3, 2, 1}, 0},
    {"Integer", TProcType::pt6,
     [](Seen s) { return TObjCBlock::CreateBlockWithProcedure(TProc6([s](std::int32_t r) { s->push_back(r); })); },
     [](void* b) { BlockCall<void, std::int32_t>(b, -5); return std::intptr_t(0); }, {-5}, 0},
    {"RectangleToBoolean", TProcType::pt7,
     [](Seen s) {
       // With the rectangle {1, 2, 30, 4}, the width 30 is greater than the height 4. The closure
       // returns true, which the call turns into the expected result 1.
       return TObjCBlock::CreateBlockWithProcedure(TProc7([s](const TNSRect& r) {
         *s = {std::intptr_t(r.x), std::intptr_t(r.y), std::intptr_t(r.width), std::intptr_t(r.height)};
         return r.width > r.height;
       }));
     },
     [](void* b) { return std::intptr_t(BlockCall<bool, TNSRect>(b, TNSRect{1, 2, 30, 4})); }, {1, 2, 30, 4}, 1},
    {"TwoPointersToPointer", TProcType::pt8,
     [](Seen s) {
       return TObjCBlock::CreateBlockWithProcedure(TProc8([s](void* a, void* c) {
         *s = {I(a), I(c)};
         // Encodes both arguments in the result. For 7 and 8 this gives 7 * 100 + 8 = 708, so a
         // swap would show as 807.
         return P(I(a) * 100 + I(c));
       }));
     },
     [](void* b) { return I(BlockCall<void*, void*, void*>(b, P(7), P(8))); }, {7, 8}, 708},
};

class BlockKinds : public CodeBlocks, public ::testing::WithParamInterface<KindCase> {};

TEST_P(BlockKinds, CallReachesTheClosureAndTheLastReleaseEndsTheEntry) {
  const KindCase& c = GetParam();
  auto seen = std::make_shared<std::vector<std::intptr_t>>();
  // Creating the literal adds exactly one entry to the list; the runtime has not copied anything
  // yet.
  void* literal = c.make(seen);
  ASSERT_NE(literal, nullptr);
  const auto* b = static_cast<Block_Literal*>(literal);
  // The literal must carry exactly this flags value and a zero reserved field, the same values the
  // foreign-block test builds by hand.
  EXPECT_EQ(b->Flags, 0x02000000);
  EXPECT_EQ(b->Reserved, 0);
  ASSERT_NE(b->Descriptor, nullptr);
  EXPECT_EQ(b->Descriptor->Size, 32u);
  EXPECT_EQ(b->Descriptor->Reserved, 0u);
  ASSERT_EQ(LiveBlocks(), 1u);
  EXPECT_EQ(GlobalBlockList()->BlockList()[0]->ProcType, c.type);

  // BlockCopy stands for the runtime copying the block. The closure is then called only through
  // the heap copy, never through the literal.
  void* heap = BlockCopy(literal);
  ASSERT_NE(heap, literal) << "the runtime makes a heap copy of a literal";
  EXPECT_EQ(c.call(heap), c.expectedResult);
  EXPECT_EQ(*seen, c.expectedArgs);
  // The two owners are the test's seen and the copy captured inside the closure, which the list
  // entry keeps alive.
  EXPECT_EQ(seen.use_count(), 2) << "the entry holds the closure";

  // The only heap copy is released, so this is the last release. It must remove the entry and
  // destroy the closure with its captures.
  BlockRelease(heap);
  EXPECT_EQ(LiveBlocks(), 0u);
  EXPECT_EQ(seen.use_count(), 1) << "the closure and its captures went with the entry";
}

// Names each instance after its case, for example Kinds/BlockKinds.Integer, rather than by index.
INSTANTIATE_TEST_SUITE_P(Kinds, BlockKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

TEST_F(CodeBlocks, GenericInvokeTakesTheLowThirtyTwoBitsAndOnlyPointerResults) {
  std::int32_t got = 0;
  void* integer = TObjCBlock::CreateBlockWithProcedure(TProc6([&](std::int32_t r) { got = r; }));
  // The generic entry passes 0x1FFFFFFFB. An integer block keeps only the low 32 bits, 0xFFFFFFFB,
  // which is -5 as int32. A block that returns nothing yields 0.
  EXPECT_EQ(BlockInvoke(integer, P(std::intptr_t(0x1FFFFFFFBLL)), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(got, -5);

  bool rectCalled = false;
  void* rect = TObjCBlock::CreateBlockWithProcedure(TProc7([&](const TNSRect&) { return rectCalled = true; }));
  // The pointer-argument entry must refuse a rectangle block. It returns 0 and does not run the
  // closure.
  EXPECT_EQ(BlockInvoke(rect, P(1), P(2), P(3), P(4)), 0) << "a rectangle block is not called as pointers";
  EXPECT_FALSE(rectCalled);
  void* pointer = TObjCBlock::CreateBlockWithProcedure(TProc8([](void*, void*) { return P(42); }));
  // The by-value rectangle entry returns 0 for any other kind. The same pointer block still
  // returns 42 through the generic entry.
  EXPECT_EQ(BlockInvokeByRef(pointer, TNSRect{}), 0) << "only a rectangle block answers the by-value call";
  EXPECT_EQ(BlockInvoke(pointer, nullptr, nullptr, nullptr, nullptr), 42);
}

TEST_F(CodeBlocks, TwoBlocksOfOneClosureHaveTwoEntriesAndDescriptors) {
  TProc1 closure = [] {};
  void* a = TObjCBlock::CreateBlockWithProcedure(closure);
  void* b = TObjCBlock::CreateBlockWithProcedure(closure);
  ASSERT_EQ(LiveBlocks(), 2u);
  // Each creation gets its own descriptor, even when the same closure object is used twice.
  EXPECT_NE(static_cast<Block_Literal*>(a)->Descriptor, static_cast<Block_Literal*>(b)->Descriptor);
  // FindMatchingBlock gives the position in the list in creation order. It gives -1 for an address
  // no entry holds, here null.
  EXPECT_EQ(GlobalBlockList()->FindMatchingBlock(a), 0);
  EXPECT_EQ(GlobalBlockList()->FindMatchingBlock(b), 1);
  EXPECT_EQ(GlobalBlockList()->FindMatchingBlock(nullptr), -1);
}

TEST_F(CodeBlocks, LiteralsKeepTheirAddressWhileOthersComeAndGo) {
  int calls = 0;
  void* first = TObjCBlock::CreateBlockWithProcedure(TProc1([&] { ++calls; }));
  std::vector<void*> heaps;
  // Sixty-four other blocks are created, copied and released, so the list grows and shrinks around
  // the first literal. That literal must still be found by its original address afterwards.
  for (int i = 0; i < 64; ++i) heaps.push_back(BlockCopy(TObjCBlock::CreateBlockWithProcedure(TProc1([] {}))));
  for (void* h : heaps) BlockRelease(h);
  void* heap = BlockCopy(first);
  BlockCall<void>(heap);
  BlockRelease(heap);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// Two copies held at once, made the two ways an interface can: the entry lives until the last
// of them is released, whichever goes first.
struct TwoCopiesCase {
  const char* name;
  // Makes the second copy either from the literal again or from the first heap copy, the two ways
  // being tested.
  void* (*second)(void* literal, void* first);
  // When true, the first copy is released and the second kept; otherwise the other way round.
  bool releaseFirstFirst;
};

void PrintTo(const TwoCopiesCase& c, std::ostream* os) { *os << c.name; }

const TwoCopiesCase kTwoCopies[] = {
    {"TwoCopiesOfTheLiteralFirstReleasedFirst", [](void* literal, void*) { return BlockCopy(literal); }, true},
    {"TwoCopiesOfTheLiteralLastReleasedFirst", [](void* literal, void*) { return BlockCopy(literal); }, false},
    {"CopyOfTheHeapCopy", [](void*, void* first) { return BlockCopy(first); }, true},
};

class TwoCopies : public CodeBlocks, public ::testing::WithParamInterface<TwoCopiesCase> {};

TEST_P(TwoCopies, TheEntryEndsWithTheLastCopy) {
  LogCapture log;
  int calls = 0;
  auto capture = std::make_shared<int>(0);
  void* literal = TObjCBlock::CreateBlockWithProcedure(TProc1([&calls, capture] { ++calls; }));
  void* first = BlockCopy(literal);
  void* second = GetParam().second(literal, first);
  // Both copies must share one descriptor, so that descriptor has to outlive whichever copy is
  // released first.
  ASSERT_EQ(static_cast<Block_Literal*>(second)->Descriptor, static_cast<Block_Literal*>(first)->Descriptor);

  // kept is the copy that is not released first; the closure must still run through it.
  void* kept = GetParam().releaseFirstFirst ? second : first;
  BlockRelease(GetParam().releaseFirstFirst ? first : second);
  ASSERT_EQ(LiveBlocks(), 1u) << "a copy is still held";
  ASSERT_NE(static_cast<Block_Literal*>(kept)->Descriptor, nullptr);
  EXPECT_EQ(static_cast<Block_Literal*>(kept)->Descriptor->Size, 32u) << "the shared descriptor is alive";
  BlockCall<void>(kept);
  EXPECT_EQ(calls, 1);
  // The closure, and with it its copy of capture, is still alive while one copy remains held.
  EXPECT_EQ(capture.use_count(), 2);

  // What a stale pointer to the block would show once it is gone: the same descriptor address.
  Block_Literal stale = *static_cast<Block_Literal*>(kept);
  // Releasing the remaining copy is the last release. It ends the entry and frees the closure.
  BlockRelease(kept);
  EXPECT_EQ(LiveBlocks(), 0u);
  EXPECT_EQ(capture.use_count(), 1) << "the closure went with the last copy";
  // The snapshot still points at the old descriptor, but no entry matches it any more. The call
  // returns 0, does not run the closure, and logs the unknown block.
  EXPECT_EQ(BlockInvoke(&stale, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Contains("disposed or unknown")) << log.lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoCopies, ::testing::ValuesIn(kTwoCopies),
                         [](const ::testing::TestParamInfo<TwoCopiesCase>& p) { return std::string(p.param.name); });

TEST_F(CodeBlocks, CallOfAForeignBlockDoesNothingAndSaysSo) {
  LogCapture log;
  // A hand-built block whose descriptor no entry in the list owns, standing in for a block the
  // module did not create.
  Block_Descriptor foreignDescriptor{0, 32, nullptr, nullptr};
  Block_Literal foreign{nullptr, 0, 0, nullptr, &foreignDescriptor};
  // Both the generic entry and the rectangle entry must return 0 for it and log it, rather than
  // call anything.
  EXPECT_EQ(BlockInvoke(&foreign, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(BlockInvokeByRef(&foreign, TNSRect{}), 0);
  EXPECT_TRUE(log.Contains("disposed or unknown"));
}

TEST_F(CodeBlocks, AnErrorOfTheClosureStaysInsideTheCallAndFreesTheLock) {
  LogCapture log;
  void* heap = BlockCopy(TObjCBlock::CreateBlockWithProcedure(TProc1([] { throw std::runtime_error("boom"); })));
  // The closure throws, and the call must catch the error and log its message instead of letting
  // it out.
  EXPECT_NO_THROW(BlockCall<void>(heap));
  EXPECT_TRUE(log.Contains("boom"));
  // Another thread can take the lock again.
  bool taken = false;
  // The check uses another thread because the lock is reentrant: a try_lock from this thread would
  // succeed even if the throw had left the lock held.
  std::thread other([&] {
    taken = GlobalBlockList()->Lock().try_lock();
    if (taken) GlobalBlockList()->Lock().unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
  BlockRelease(heap);
}

TEST_F(CodeBlocks, EndingTheModuleClearsBlocksTheRuntimeNeverCopied) {
  auto capture = std::make_shared<int>(0);
  // This block is never copied, so no release will end its entry; only ending the module can free
  // its closure.
  ASSERT_NE(TObjCBlock::CreateBlockWithProcedure(TProc1([capture] {})), nullptr);
  EXPECT_EQ(capture.use_count(), 2);
  // Destroying the module clears the list, dropping the closure's copy of capture, and leaves
  // GlobalBlockList null.
  module.reset();
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_EQ(GlobalBlockList(), nullptr);
  // With no list, creating a block fails and returns null instead of a block that could never be
  // looked up.
  EXPECT_EQ(TObjCBlock::CreateBlockWithProcedure(TProc1([] {})), nullptr) << "no list, no block";
}

// --- the lock --------------------------------------------------------------------------------------

TEST_F(CodeBlocks, TheLockIsHeldWhileAClosureRunsAndIsReentrantForItsThread) {
  // Starts true, so the check fails if the other thread never stores its result.
  std::atomic<bool> otherThreadGotLock{true};
  bool nestedWorked = false;
  // The outer closure runs while the call holds the lock, and everything inside it happens under
  // that lock.
  void* heap = BlockCopy(TObjCBlock::CreateBlockWithProcedure(TProc1([&] {
    // Same thread: creating, calling and disposing a block inside a closure does not deadlock.
    int inner = 0;
    // Creating, copying, calling and releasing a block from inside a closure on the same thread
    // re-enters the lock instead of deadlocking.
    void* nested = BlockCopy(TObjCBlock::CreateBlockWithProcedure(TProc1([&] { ++inner; })));
    BlockCall<void>(nested);
    BlockRelease(nested);
    nestedWorked = inner == 1;
    // Another thread cannot take the lock meanwhile.
    std::thread other([&] {
      // try_lock does not block, so joining this thread from inside the closure cannot hang. It
      // must fail while the outer call holds the lock.
      const bool got = GlobalBlockList()->Lock().try_lock();
      if (got) GlobalBlockList()->Lock().unlock();
      otherThreadGotLock = got;
    });
    other.join();
  })));
  BlockCall<void>(heap);
  BlockRelease(heap);
  EXPECT_TRUE(nestedWorked);
  EXPECT_FALSE(otherThreadGotLock.load());
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(CodeBlocks, TwoThreadsCreateCallAndDisposeWithoutLosingACall) {
  constexpr int kRounds = 2000;
  std::atomic<int> calls{0};
  const auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // Each round creates, copies, calls with 1 and releases. Two threads doing 2000 rounds each
      // must add up to 4000 calls, with no entry left behind.
      void* heap = BlockCopy(TObjCBlock::CreateBlockWithProcedure(TProc6([&](std::int32_t v) { calls += v; })));
      BlockCall<void, std::int32_t>(heap, 1);
      BlockRelease(heap);
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(calls.load(), 2 * kRounds);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// --- start-up self-test ----------------------------------------------------------------------------

struct TrampolineCase {
  const char* name;
  // Stands in for the trampoline SelfTest drives; the four integers it receives are passed on to
  // the test block.
  TObjCBlock::TTrampoline trampoline;
  bool passes;
};

void PrintTo(const TrampolineCase& c, std::ostream* os) { *os << c.name; }

// Only the real method trampoline passes. SelectorPassedOn shifts a 0 into the second place,
// LastArgumentLost drops the last value, and NeverCalled never runs the block.
const TrampolineCase kTrampolines[] = {
    {"ArgumentsInOrder", &TObjCBlock::MethodTrampoline, true},
    {"SelectorPassedOn",
     [](void* b, std::intptr_t r, std::intptr_t a2, std::intptr_t a3, std::intptr_t) {
       BlockCall<void, void*, void*, void*, void*>(b, P(r), P(0), P(a2), P(a3));
     },
     false},
    {"LastArgumentLost",
     [](void* b, std::intptr_t r, std::intptr_t a2, std::intptr_t a3, std::intptr_t) {
       BlockCall<void, void*, void*, void*, void*>(b, P(r), P(a2), P(a3), P(0));
     },
     false},
    {"NeverCalled", [](void*, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}, false},
};

class SelfTest : public CodeBlocks, public ::testing::WithParamInterface<TrampolineCase> {};

TEST_P(SelfTest, PassesOnlyWhenTheClosureSeesOneToFour) {
  if (GetParam().passes) {
    // With the right trampoline the self-test completes without an error.
    EXPECT_NO_THROW(TObjCBlock::SelfTest(GetParam().trampoline));
  } else {
    // A wrong trampoline must raise runtime_error with exactly this message; returning normally
    // counts as a failure.
    try {
      TObjCBlock::SelfTest(GetParam().trampoline);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Objective-C code block self-test failed!");
    }
  }
  // Whether it passed or threw, the self-test must release its own block.
  EXPECT_EQ(LiveBlocks(), 0u) << "the test block is gone either way";
}

INSTANTIATE_TEST_SUITE_P(Trampolines, SelfTest, ::testing::ValuesIn(kTrampolines),
                         [](const ::testing::TestParamInfo<TrampolineCase>& p) { return std::string(p.param.name); });

TEST(CodeBlocksModule, StartsOnceAtATime) {
  // A plain test without the fixture, so this is the only module while it runs.
  TCodeBlocksModule first;
  EXPECT_NE(GlobalBlockList(), nullptr);
  // A second module while the first is alive throws logic_error. The global list must stay the
  // first module's.
  EXPECT_THROW(TCodeBlocksModule second, std::logic_error);
  EXPECT_NE(GlobalBlockList(), nullptr) << "the running module is left alone";
}

}  // namespace
