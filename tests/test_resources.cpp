// What a call costs beyond its arrays: no heap memory at all, and a stack
// small enough for a host thread created with a 64 KiB stack.
//
// Heap use is counted for every allocation in the process, whichever module
// makes it. In a plain build this file defines malloc and its relatives,
// which take precedence over the C library's for the executable and for
// every shared library it loads, and forwards them to glibc's own entry
// points. Under a sanitizer the sanitizer owns malloc, so its allocation
// hook does the counting instead.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oracle.h"
#include "ostrivane.h"
#include "ostrivane_stream.h"
#include "series.h"

#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
      __has_feature(memory_sanitizer)
#    define RESOURCES_UNDER_SANITIZER 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define RESOURCES_UNDER_SANITIZER 1
#endif

namespace {

// Allocations made while counting is switched on, by any thread.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void NoteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(RESOURCES_UNDER_SANITIZER)

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, std::size_t),
    void (*free_hook)(const volatile void *));

namespace {
void SanitizerMallocHook(const volatile void *, std::size_t) { NoteAllocation(); }
void SanitizerFreeHook(const volatile void *) {}
const bool hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(SanitizerMallocHook, SanitizerFreeHook) != 0;
}  // namespace

#else

// glibc's allocator under its internal names, which stay reachable when the
// public names are taken over here.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
void __libc_free(void *pointer);

void *malloc(std::size_t size) {
    NoteAllocation();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    NoteAllocation();
    return __libc_calloc(count, size);
}
void *realloc(void *pointer, std::size_t size) {
    NoteAllocation();
    return __libc_realloc(pointer, size);
}
void *memalign(std::size_t alignment, std::size_t size) {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    NoteAllocation();
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}
void *valloc(std::size_t size) {
    NoteAllocation();
    return __libc_valloc(size);
}
void *pvalloc(std::size_t size) {
    NoteAllocation();
    return __libc_pvalloc(size);
}
void free(void *pointer) { __libc_free(pointer); }
}  // extern "C"

namespace {
const bool hooksInstalled = true;
}  // namespace

#endif

namespace {

// Counts the allocations made while `work` runs.
template <typename Work>
long AllocationsDuring(Work work) {
    allocations.store(0);
    counting.store(true);
    work();
    counting.store(false);
    return allocations.load();
}

// Where the allocations of the counter's own test go, so that the compiler
// cannot drop an allocation that nothing uses.
void *volatile keep;

// The counter itself: it must see allocations made in this file, in the C
// library and in the C++ runtime, the last two being shared libraries like
// the estimator's own.
TEST(Resources, AllocationCounterSeesEveryKindOfAllocation) {
    ASSERT_TRUE(hooksInstalled);
    EXPECT_EQ(AllocationsDuring([] {
                  keep = std::malloc(24);
                  std::free(keep);
              }),
              1);
    EXPECT_EQ(AllocationsDuring([] {
                  keep = strdup("held by the C library");
                  std::free(keep);
              }),
              1);
    EXPECT_EQ(AllocationsDuring([] {
                  double *value = new double(1.0);
                  keep = value;
                  delete value;
              }),
              1);
    EXPECT_GE(AllocationsDuring([] {
                  std::string text(200, 'x');
                  keep = &text[0];
              }),
              1);
    EXPECT_EQ(AllocationsDuring([] {}), 0);
}

TEST(Resources, CallsAllocateNothing) {
    ASSERT_TRUE(hooksInstalled);
    // Series that reach every branch: cycles, walks, non-finite samples,
    // raw bit patterns, lengths from nothing to a long run.
    std::vector<std::vector<float>> inputs = series::Battery();
    inputs.push_back(series::RandomWalk(5, 200000));
    inputs.push_back({});
    std::vector<std::vector<float>> outputs;
    for (const auto &input : inputs) outputs.emplace_back(input.size());

    for (int sharpen : {0, 1, 2}) {
        const long count = AllocationsDuring([&] {
            for (std::size_t i = 0; i < inputs.size(); ++i)
                Ostrivane(inputs[i].data(), sharpen, static_cast<int>(inputs[i].size()),
                          outputs[i].data());
            Ostrivane(nullptr, sharpen, 0, nullptr);
        });
        EXPECT_EQ(count, 0) << "sharpen " << sharpen;
    }
}

TEST(Resources, StreamCallsAllocateNothingAfterNew) {
    ASSERT_TRUE(hooksInstalled);
    std::vector<std::vector<float>> inputs = series::Battery();
    inputs.push_back(series::RandomWalk(6, 100000));
    std::vector<unsigned char> saved(OSTRIVANE_STREAM_SAVED_SIZE);
    for (int sharpen : {0, 1}) {
        // Creating, copying and loading allocate; nothing else may.
        OstrivaneStream *stream = ostrivane_stream_new(sharpen);
        ASSERT_NE(stream, nullptr);
        std::size_t longest = 0;
        for (const auto &input : inputs) longest = std::max(longest, input.size());
        std::vector<float> output(longest);
        const long during = AllocationsDuring([&] {
            for (const auto &input : inputs) {
                ostrivane_stream_push_many(stream, input.data(), static_cast<int>(input.size()), output.data());
                for (std::size_t i = 0; i < 200 && i < input.size(); ++i) {
                    ostrivane_stream_peek(stream, input[i]);
                    ostrivane_stream_push(stream, input[i]);
                }
                ostrivane_stream_save(stream, saved.data(), saved.size());
                ostrivane_stream_count(stream);
            }
        });
        EXPECT_EQ(during, 0) << "sharpen " << sharpen;
        ostrivane_stream_free(stream);
    }
}

// A thread whose stack is `size` bytes of our own mapping, with an
// inaccessible page below it so that running off its end faults at once
// instead of overwriting other memory. The stack is filled with a pattern
// first, so that afterwards the untouched bytes at its low end show how much
// of it was used.
class SmallStackThread {
public:
    explicit SmallStackThread(std::size_t size) : size_(size) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapping_ = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapping_ == MAP_FAILED) mapping_ = nullptr;
        if (mapping_ != nullptr) {
            mprotect(mapping_, page_, PROT_NONE);
            std::memset(Stack(), kPattern, size_);
        }
    }
    ~SmallStackThread() {
        if (mapping_ != nullptr) munmap(mapping_, size_ + page_);
    }
    SmallStackThread(const SmallStackThread &) = delete;
    SmallStackThread &operator=(const SmallStackThread &) = delete;

    // Runs `body` on the thread and waits for it; false if it could not start.
    template <typename Body>
    bool Run(Body &body) {
        if (mapping_ == nullptr) return false;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        const bool set = pthread_attr_setstack(&attributes, Stack(), size_) == 0;
        pthread_t thread;
        const bool started =
            set && pthread_create(&thread, &attributes, &Trampoline<Body>, &body) == 0;
        pthread_attr_destroy(&attributes);
        if (started) pthread_join(thread, nullptr);
        return started;
    }

    // Bytes between the top of the stack and the deepest byte ever written.
    std::size_t BytesUsed() const {
        const auto *stack = static_cast<const unsigned char *>(Stack());
        std::size_t untouched = 0;
        while (untouched < size_ && stack[untouched] == kPattern) ++untouched;
        return size_ - untouched;
    }

private:
    static constexpr unsigned char kPattern = 0xA5;
    void *Stack() const { return static_cast<unsigned char *>(mapping_) + page_; }
    template <typename Body>
    static void *Trampoline(void *body) {
        (*static_cast<Body *>(body))();
        return nullptr;
    }

    std::size_t size_;
    std::size_t page_ = 0;
    void *mapping_ = nullptr;
};

TEST(Resources, LongSeriesRunsOnA64KiBThreadStack) {
    // The platform may demand more than 64 KiB per thread; the test then
    // uses its minimum (glibc on x86-64 asks for 16 KiB, so 64 KiB it is).
    const std::size_t size = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(PTHREAD_STACK_MIN));

    auto input = series::RandomWalk(31, 100000);
    input[90000] = std::numeric_limits<float>::quiet_NaN();
    for (int sharpen : {0, 1}) {
        std::vector<float> output(input.size(), -1.0f);
        auto call = [&] {
            Ostrivane(input.data(), sharpen, static_cast<int>(input.size()), output.data());
        };
        SmallStackThread thread(size);
        ASSERT_TRUE(thread.Run(call)) << "could not start a thread with a " << size << "-byte stack";
        EXPECT_EQ(std::memcmp(output.data(), oracle::DominantPeriods(input, sharpen).data(),
                              output.size() * sizeof(float)),
                  0)
            << "sharpen " << sharpen;
        // What the thread used, its start-up included: shown in the test log,
        // where a change in the estimator's stack use becomes visible.
        std::printf("stack used on a %zu-byte thread, sharpen %d: %zu bytes\n", size, sharpen,
                    thread.BytesUsed());
    }
}

}  // namespace
