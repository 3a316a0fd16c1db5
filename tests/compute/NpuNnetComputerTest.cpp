/*
 * Exercises NpuNnetComputer through its whole life: a slot is taken from the client's pool, Init
 * sets the computer up, Compute loads the model when needed and runs it, and UnInit gives the slot
 * back. A test model that adds two numbers can be told to fail, to be slow or to wait at a gate.
 * The tests use this to check time-outs, recovery and repeated loads. After each of them the
 * fixture checks that no NPU handle is left and that the pool is full again.
 */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "compute/AsrNnetComputerClient.h"
#include "compute/Inference.h"
#include "compute/NpuNnetComputer.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/StandInModel.h"

namespace AudioEngine::Speech::Utils {
namespace {

using Asr::AsrNnetComputerClient;
using NpuCore::Model;
using TestKit::Tensors;

// Serves both as the generous limit for Compute and as the number of polls in Eventually, so a
// test that is merely slow does not fail.
constexpr int kPatienceMs = 60000;
constexpr int kHurryMs = 20;
// Must equal the capacity of the pool behind AllocInst, since the slot checks compare FreeSlots
// with it.
constexpr size_t kPoolSize = 30;
constexpr int kNoComputer = -1;

// From here on this process can make no thread: every new one fails as when the system has run out.
bool ForbidNewThreads() {
    // The jump offsets count the instructions to skip after the jump itself. A match on clone
    // skips 2 and a match on clone3 skips 1, and both land on the EAGAIN return; any other call
    // falls through to ALLOW. Inserting an instruction means adjusting these offsets.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel lets an unprivileged process install a filter only after no_new_privs is set,
    // hence the order. Neither can be undone, so this belongs in a child process that is about to
    // end.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether a process here may filter its system calls at all. qemu-user, which runs the tests of a cross
// build, refuses every filter, since the kernel would apply it to the emulator's own calls.
bool CanFilterSystemCalls() {
    // The trial runs in a child because the filter would otherwise stay on the test process for
    // good. A failed fork counts as not being able to filter.
    const pid_t child = fork();
    if (child == 0) {
        sock_filter allowAll[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
        const sock_fprog program{static_cast<unsigned short>(std::size(allowAll)), allowAll};
        const bool filtered = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                              prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
        // _exit skips the exit handlers and stream flushing inherited from the parent, which would
        // otherwise run twice.
        _exit(filtered ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Condition>
bool Eventually(Condition condition) {
    // Counts polls, not elapsed time, so a condition that is itself slow can stretch the wait well
    // beyond a minute.
    for (int waitedMs = 0; waitedMs < kPatienceMs; ++waitedMs) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Counts by draining the pool until AllocInst gives null. The vector keeps the computers until the
// count is complete, and UnInit then returns their slots. While this runs, no other code can get a
// computer.
size_t FreeSlots() {
    std::vector<std::shared_ptr<NpuNnetComputer>> taken;
    while (auto computer = AsrNnetComputerClient::AllocInst()) {
        taken.push_back(computer);
    }
    for (const auto& computer : taken) {
        computer->UnInit();
    }
    return taken.size();
}

// The model adds its two inputs. Each test runs on both back ends.
class NpuNnetComputerTest : public testing::TestWithParam<NpuImplementorType> {
protected:
    NpuNnetComputerTest() {
        mConfig.modelPath = mModel.Path();
        mConfig.modelId = "sum";
        mConfig.npuImplementorType = GetParam();
        mConfig.npuLibraryPath = TestKit::ThirdNpuLibraryPath();
        mConfig.loadAsyn = mConfig.computeAsyn = true;
    }

    // Runs the common checks after every test. Handles are polled because a run that was stuck may
    // still be finishing on its own thread; its slot must be back by the time they reach zero.
    ~NpuNnetComputerTest() override {
        Release();
        EXPECT_TRUE(Eventually([] { return NpuCore::LiveHandles() == 0; }));
        EXPECT_EQ(FreeSlots(), kPoolSize);
    }

    // Releasing first lets a test call Init in a loop without using up one slot per round.
    int Init() {
        Release();
        mComputer = AsrNnetComputerClient::AllocInst();
        return mComputer ? mComputer->Init(mConfig) : kNoComputer;
    }

    void Release() {
        if (mComputer) {
            // The member is emptied before UnInit is called, so a second Release does nothing.
            std::exchange(mComputer, nullptr)->UnInit();
        }
    }

    // Checks that a success gives this very sum, and that a failure gives nothing.
    int Add(float a, int b, int runTimeoutMs = kPatienceMs, int loadTimeoutMs = kPatienceMs) {
        NnetTensorList inputs;
        NnetTensorList outputs;
        ConvertVecToVoid(std::vector{a}, inputs);
        ConvertVecToVoid(std::vector{b}, inputs);
        const int ret = mComputer->Compute(inputs, outputs, runTimeoutMs, loadTimeoutMs);
        // A failed Compute must leave the list empty, so a caller cannot mistake old or partial
        // output for a result.
        EXPECT_EQ(outputs.size(), ret == kNnetOk ? 1U : 0U);
        for (const NnetTensor& output : outputs) {
            std::vector<float> sum;
            ReadTensor(output, sum);
            EXPECT_THAT(sum, testing::ElementsAre(a + static_cast<float>(b)));
        }
        return ret;
    }

    TestKit::TempDir mDir;
    TestKit::LogCapture mLog;
    std::mutex mGate;  // held to keep a run inside the NPU
    // The model's return code for the next run. The run swaps it back to 0, so one setting spoils
    // one run and the following one succeeds.
    std::atomic<int> mNextCode{0};
    // The function uses mGate and mNextCode, which are declared earlier so that they outlive the
    // model.
    TestKit::StandInModel mModel{
        mDir / "sum.om", {4, 4}, {4}, [this](const Tensors& in, Tensors& out) {
            std::lock_guard pass(mGate);
            out[0].Set<float>({*in[0].Data<float>() + static_cast<float>(*in[1].Data<int>())});
            return mNextCode.exchange(0);
        }};
    ComputerConfig mConfig;
    std::shared_ptr<NpuNnetComputer> mComputer;
};

INSTANTIATE_TEST_SUITE_P(BackEnds, NpuNnetComputerTest,
                         testing::Values(NPU_IMPLEMENTOR_NEVO, NPU_IMPLEMENTOR_THIRD));

TEST_P(NpuNnetComputerTest, ComputesInEveryArrangementAndLoadsOnlyWhenItMust) {
    // The bits of the counter choose the settings: bit 0 is loadAsyn, bit 1 is computeAsyn, and a
    // division by 4 gives initType. Arrangement 5, for example, loads asynchronously, computes
    // synchronously and uses initType 1.
    for (int arrangement = 0; arrangement < 8; ++arrangement) {
        mConfig.loadAsyn = (arrangement & 1) != 0;
        mConfig.computeAsyn = (arrangement & 2) != 0;
        mConfig.initType = arrangement / 4;
        const int loads = NpuCore::LoadCount();
        ASSERT_EQ(Init(), kNnetOk);
        EXPECT_EQ(mComputer->Init(mConfig), kNnetFailed);
        EXPECT_EQ(mComputer->LoadModel(kPatienceMs), kNnetOk);
        EXPECT_EQ(Add(0.5F, arrangement), kNnetOk);
        EXPECT_EQ(Add(7, -2), kNnetOk);
        // LoadModel and two runs together may cost one load, or the model is being loaded again
        // while it is still in memory.
        EXPECT_EQ(NpuCore::LoadCount(), loads + 1);
        mComputer->UnloadModel();
        EXPECT_EQ(NpuCore::LiveHandles(), 0);
        EXPECT_EQ(Add(1, 1), kNnetOk);
        mComputer->UnInit();
        // mComputer still points to the finished computer here. The next round's Init releases it
        // again, so UnInit must also stand being called twice.
        EXPECT_EQ(Add(1, 1), kNnetFailed);
    }
}

TEST_P(NpuNnetComputerTest, ServesSeveralThreads) {
    ASSERT_EQ(Init(), kNnetOk);
    constexpr int kCallers = 4;
    // A future from std::async waits for its task when destroyed, so all callers finish before the
    // fixture goes away.
    std::vector<std::future<void>> callers;
    callers.reserve(kCallers);
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.push_back(std::async(std::launch::async, [this, caller] {
            for (int i = 0; i < 100; ++i) {
                // Each call has its own sum, such as 7 + 3000 = 3007 for caller 3, so a result
                // delivered to the wrong thread is noticed.
                EXPECT_EQ(Add(static_cast<float>(i), 1000 * caller), kNnetOk);
            }
        }));
    }
}

TEST_P(NpuNnetComputerTest, RefusesInputsThatDoNotMatchTheModel) {
    ASSERT_EQ(Init(), kNnetOk);
    std::vector<float> value(1);
    const NnetTensor good = BorrowTensor(value);
    // A tensor is a pointer and a byte count, here 4 bytes for one float. The cases are one input
    // too few, one too many, a wrong size, and a null pointer of the right size, which has its own
    // error code.
    const std::pair<NnetTensorList, int> cases[] = {
        {{good}, kNnetFailed},
        {{good, good, good}, kNnetFailed},
        {{good, {good.first, 3}}, kNnetFailed},
        {{good, {nullptr, 4}}, kNnetNullInput},
    };
    for (const auto& [inputs, expected] : cases) {
        NnetTensorList outputs;
        EXPECT_EQ(mComputer->Compute(inputs, outputs, kPatienceMs, kPatienceMs), expected);
        EXPECT_EQ(NpuCore::LiveHandles(), 0) << "the model is unloaded";
    }
    EXPECT_EQ(Add(1, 2), kNnetOk);
}

TEST_P(NpuNnetComputerTest, AFailedLoadLeavesNothingBehindAndIsTriedAgain) {
    // Each fault strikes after Init has succeeded, so it has to surface in the load that the first
    // Compute needs. The faults hit the model's own error settings as well as its file, which is
    // emptied, cut down, removed or encrypted without decryption being enabled.
    const std::function<void()> faults[] = {
        [&] { mModel.Set(&Model::loadError, -3); },
        [&] { mModel.Set(&Model::failingTensor, 1); },
        [&] { mModel.Set(&Model::failingTensor, 2); },
        [&] { mDir.Write("sum.om", ""); },
        [&] { mDir.Write("sum.om", "npu-stand-in-model\ninputs 4 4\nend\n"); },
        [&] { std::remove(mModel.Path().c_str()); },
        [&] { mModel.Encrypt(); },
    };
    for (const int initType : {0, 1}) {
        mConfig.initType = initType;
        for (const auto& fault : faults) {
            ASSERT_EQ(Init(), kNnetOk);
            fault();
            EXPECT_EQ(Add(1, 2), kNnetFailed);
            EXPECT_EQ(NpuCore::LiveHandles(), 0);
            // Setting these back must also restore the file, since nothing else rewrites it before
            // the next Add is expected to succeed.
            mModel.Set(&Model::loadError, 0);
            mModel.Set(&Model::failingTensor, -1);
            EXPECT_EQ(Add(3, 4), kNnetOk);
        }
    }
}

TEST_P(NpuNnetComputerTest, RecoversFromFailedRunsAndServiceResets) {
    NnetComputeRstInfo told;
    mConfig.resultCallback = [&told](const NnetComputeRstInfo& result) { told = result; };
    ASSERT_EQ(Init(), kNnetOk);
    // Codes -19 and -20 mean a service reset and 4 an ordinary failure. Compute tells them apart,
    // while the callback gets kNnetFailed with the raw code in all three cases.
    for (const auto& [code, expected] :
         {std::pair{-19, kNnetServiceReset}, {-20, kNnetServiceReset}, {4, kNnetFailed}}) {
        mNextCode = code;
        EXPECT_EQ(Add(1, 2), expected);
        EXPECT_THAT(told, testing::FieldsAre(0, code, kNnetFailed));
        EXPECT_EQ(NpuCore::LiveHandles(), 0);
        EXPECT_EQ(Add(3, code), kNnetOk);
        EXPECT_THAT(told, testing::FieldsAre(0, 0, kNnetOk));
    }
}

TEST_P(NpuNnetComputerTest, ALateRunBlocksOthersAndItsResultIsNeverSeen) {
    ASSERT_EQ(Init(), kNnetOk);
    ASSERT_EQ(Add(1, 1), kNnetOk);
    {
        std::lock_guard stall(mGate);
        EXPECT_EQ(Add(2, 2, 0), kNnetTimeout);  // even though the thread may not have begun
        EXPECT_EQ(Add(3, 3), kNnetTimeout);
        EXPECT_TRUE(mLog.Contains("Npu is blocking"));
        // The run is still inside the NPU, so unloading now must not free the handles it is using.
        mComputer->UnloadModel();
        EXPECT_GT(NpuCore::LiveHandles(), 0);
    }
    // Add also checks the sum: once the gate opens, a success must give 8, and the late result 4
    // would fail the test.
    EXPECT_TRUE(Eventually([&] { return Add(4, 4) == kNnetOk; }));
    // The three runs are 1 + 1, the late 2 + 2 and 4 + 4. The refused 3 + 3 never reached the
    // model, nor did any attempt while the late run was still busy.
    EXPECT_EQ(mModel.Runs(), 3U);
}

TEST_P(NpuNnetComputerTest, CanBeDroppedWhileARunIsStuck) {
    ASSERT_EQ(Init(), kNnetOk);
    // This lock ends with the test body, before the fixture's destructor, which can then see the
    // stuck run finish and its slot return.
    std::lock_guard stall(mGate);
    EXPECT_EQ(Add(1, 1, kHurryMs), kNnetTimeout);
    Release();
    EXPECT_EQ(FreeSlots(), kPoolSize - 1);
}

TEST_P(NpuNnetComputerTest, ALateLoadIsUsedByTheNextCall) {
    const int loads = NpuCore::LoadCount();
    // The load takes 40 ms against a limit of 20 ms, so the first call gives up while the load
    // goes on. The count below must rise by just one, which shows that the later call picked up
    // that same load.
    mModel.Set(&Model::loadDelayMs, 2 * kHurryMs);
    ASSERT_EQ(Init(), kNnetOk);
    EXPECT_EQ(Add(1, 1, kPatienceMs, kHurryMs), kNnetTimeout);
    EXPECT_TRUE(Eventually([&] { return Add(2, 2) == kNnetOk; }));
    EXPECT_EQ(NpuCore::LoadCount(), loads + 1);
}

TEST_P(NpuNnetComputerTest, ASlowSynchronousRunIsATimeOutToo) {
    mConfig.computeAsyn = false;
    mModel.Set(&Model::runDelayMs, 2 * kHurryMs);
    ASSERT_EQ(Init(), kNnetOk);
    // A synchronous run has no thread to leave behind, so the 40 ms run ends first and is then
    // judged against its limit of 20 ms. Unlike a failed run, this keeps the model loaded.
    EXPECT_EQ(Add(1, 1, kHurryMs), kNnetTimeout);
    EXPECT_GT(NpuCore::LiveHandles(), 0) << "the model stays loaded";
}

TEST_P(NpuNnetComputerTest, EverySlotComesBackExactlyOnce) {
    mConfig.npuImplementorType = NPU_IMPLEMENTOR_THIRD;
    // The paths fail in different ways: no file at all, a model file in place of a library, and
    // another library of this build.
    for (const std::string& library :
         {mDir / "missing.so", mModel.Path(), TestKit::BuildPath("lib/libqel_crypto.so")}) {
        mConfig.npuLibraryPath = library;
        EXPECT_EQ(Init(), kNnetFailed);
    }
    EXPECT_TRUE(mLog.Contains("Npu load function failed"));

    // Init releases this computer and takes a slot for a new one. Calling UnInit again on the old
    // one must not give away the slot now in use, so 29 remain free, although Init itself fails
    // for want of a proper library.
    const auto previous = mComputer;
    Init();
    previous->UnInit();
    EXPECT_EQ(FreeSlots(), kPoolSize - 1);

    Asr::ModelConfig description;
    Asr::Inference dropped(description);
    EXPECT_TRUE(dropped.Init());
    // A repeated Init must reuse or return the first slot: this object and mComputer hold one
    // each, which leaves 28.
    EXPECT_TRUE(dropped.Init());
    EXPECT_EQ(FreeSlots(), kPoolSize - 2);
}

TEST_P(NpuNnetComputerTest, AModelThatReadsShortIsNotLoadedFromMemory) {
    if (GetParam() != NPU_IMPLEMENTOR_NEVO) {
        return;  // the other library reads its models itself
    }
    mConfig.modelPath = TestKit::ShortReadingFile();
    if (mConfig.modelPath.empty()) {
        GTEST_SKIP() << "no file here reads shorter than it states: /sys is not mounted";
    }
    // With this setting the computer reads the model file itself. Init still succeeds, as the file
    // is first read for the load that Compute needs.
    mConfig.initType = 1;
    ASSERT_EQ(Init(), kNnetOk);
    EXPECT_EQ(Add(1, 2), kNnetFailed);
    EXPECT_TRUE(mLog.Contains("Read nnet model file failed"));
    EXPECT_EQ(NpuCore::LiveHandles(), 0);
}

// Without its thread an asynchronous computer could never answer a request; a synchronous one needs none.
// The child process ends with _Exit, since the leak checker of a sanitizer run needs a thread of its own.
TEST_P(NpuNnetComputerTest, AComputerWhoseThreadCannotStartRefusesToInit) {
    if (!CanFilterSystemCalls()) {
        GTEST_SKIP() << "this process may not filter its system calls, as under an emulator";
    }
    const auto initWithoutThreads = [this](bool asynchronous) {
        mConfig.loadAsyn = mConfig.computeAsyn = asynchronous;
        mComputer = AsrNnetComputerClient::AllocInst();
        // The computer is allocated before threads are forbidden, so that Init alone meets the
        // shortage. Exit code 2 means the set-up failed, 1 that the behaviour was wrong, and 0
        // that all was well.
        if (!mComputer || !ForbidNewThreads()) {
            std::_Exit(2);
        }
        const int init = mComputer->Init(mConfig);
        const bool refused = init == kNnetFailed && Add(1, 2) == kNnetFailed;
        const bool served = init == kNnetOk && Add(1, 2) == kNnetOk;
        mComputer->UnInit();
        std::_Exit((asynchronous ? refused : served) && FreeSlots() == kPoolSize ? 0 : 1);
    };
    // In this style the child runs the test again from its beginning up to the EXPECT_EXIT, so the
    // check and the lambda above are executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with no thread of this one
    EXPECT_EXIT(initWithoutThreads(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(initWithoutThreads(false), testing::ExitedWithCode(0), "");
}

// A decoder that cannot open the library tries again at every start, and the pool holds only 30.
TEST_P(NpuNnetComputerTest, FortyStartsWithoutTheLibraryLeaveTheNextStartAComputer) {
    mConfig.npuImplementorType = NPU_IMPLEMENTOR_THIRD;
    mConfig.npuLibraryPath = mDir / "missing.so";
    // Forty is more than the 30 slots, so losing one slot per failed start would empty the pool
    // before the loop ends.
    for (int start = 0; start < 40; ++start) {
        ASSERT_EQ(Init(), kNnetFailed) << start;
    }
    mConfig.npuImplementorType = GetParam();
    mConfig.npuLibraryPath = TestKit::ThirdNpuLibraryPath();
    ASSERT_EQ(Init(), kNnetOk);
    EXPECT_EQ(Add(2, 3), kNnetOk);
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
