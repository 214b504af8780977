// inkband.dll as a Windows driver sees it: loaded at run time by file name,
// its functions found by their plain names, its jobs living in fixed global
// memory blocks whose handle is their address.
#include <inkband/output.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::array<const char *, 10> kExportNames = {
    "OutputOpen",     "OutputInit",     "OutputInitTwo", "OutputInitPart", "OutputProduce",
    "OutputProduceTwo", "OutputComplete", "OutputFlush",   "OutputFormFeed", "OutputClose"};

// The functions of one loaded copy of the DLL.
struct Dll {
    HMODULE module = LoadLibraryA("inkband.dll");

    Dll() = default;
    Dll(const Dll &) = delete;
    Dll &operator=(const Dll &) = delete;
    ~Dll() {
        if (module != nullptr) FreeLibrary(module);
    }

    template <typename Fn>
    Fn *Get(const char *name) const {
        return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    }
};

// True when `address` is the start of a fixed global memory block: the
// handle of such a block is its address.
bool IsFixedGlobalBlock(const void *address, SIZE_T atLeast) {
    auto *block = const_cast<void *>(address);
    return GlobalHandle(block) == static_cast<HGLOBAL>(block) && GlobalSize(block) >= atLeast;
}

TEST(DllLoad, LoadsAndResolvesEveryFunctionByItsPlainName) {
    Dll dll;
    ASSERT_NE(dll.module, nullptr) << "LoadLibrary failed: " << GetLastError();
    for (const char *name : kExportNames) {
        EXPECT_NE(GetProcAddress(dll.module, name), nullptr) << name;
    }
    // Nothing but the ten: no C++ or runtime symbol is reachable by name.
    EXPECT_EQ(GetProcAddress(dll.module, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(dll.module, "PlatformAlloc"), nullptr);
}

TEST(DllLoad, LoadsAndUnloadsRepeatedly) {
    for (int round = 0; round < 3; ++round) {
        HMODULE module = LoadLibraryA("inkband.dll");
        ASSERT_NE(module, nullptr) << "round " << round;
        auto *init = reinterpret_cast<decltype(&OutputInit)>(
            reinterpret_cast<void *>(GetProcAddress(module, "OutputInit")));
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init(), ResultUnsupported);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(DllMemory, JobBlocksAreFixedGlobalMemory) {
    Dll dll;
    ASSERT_NE(dll.module, nullptr);
    auto *open = dll.Get<decltype(OutputOpen)>("OutputOpen");
    auto *initTwo = dll.Get<decltype(OutputInitTwo)>("OutputInitTwo");
    auto *initPart = dll.Get<decltype(OutputInitPart)>("OutputInitPart");
    auto *produceTwo = dll.Get<decltype(OutputProduceTwo)>("OutputProduceTwo");
    auto *complete = dll.Get<decltype(OutputComplete)>("OutputComplete");
    auto *close = dll.Get<decltype(OutputClose)>("OutputClose");
    ASSERT_TRUE(open && initTwo && initPart && produceTwo && complete && close);

    uint64_t job = 0;
    ASSERT_EQ(open(&job), ResultOpened);
    ASSERT_NE(job, 0u);
    EXPECT_TRUE(IsFixedGlobalBlock(reinterpret_cast<void *>(job), 1));

    JobInfo info{};
    ASSERT_EQ(initTwo(&job, &info, OUTPUT_INIT_CHECK), ResultOk);
    SetupBlock setup{};
    setup.inkRowCode = 5;     // six planes of 2 bits
    setup.inkColumnCode = 3;
    setup.bandSelect = 600;   // bands of 16 lines
    ASSERT_EQ(initPart(&job, &setup), ResultOk);

    std::array<uint8_t, 8> key{0x00, 0x30, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    RasterLine line{};
    line.row = 0;
    for (PlaneLine &plane : line.planeLines) plane.pixelCount = 32;
    line.planeLines[3].data = key.data();

    uint64_t out = 0;
    ASSERT_EQ(produceTwo(&job, &line, &out), ResultOk);
    ASSERT_NE(out, 0u);
    // The segment list is a block of its own, and the page header's segment
    // starts a command chunk of 4096 bytes.
    const auto *list = reinterpret_cast<const SegmentList *>(out);
    EXPECT_TRUE(IsFixedGlobalBlock(list, sizeof(SegmentList)));
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->segments[0].length, 12);
    EXPECT_TRUE(IsFixedGlobalBlock(list->segments[0].data, 4096));
    EXPECT_EQ(complete(&job), ResultOk);

    close(&job);
    EXPECT_EQ(job, 0u);
}

}  // namespace
