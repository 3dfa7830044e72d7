// The machine probes, read from a fake kernel file tree.

#include "Support/TempDir.h"

#include <Brannick/GTool.h>

#include <System/SystemProbe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kbe::test {
namespace {

// The probes read below a root folder that can be switched. Each test points it at its own
// temporary tree and writes just the files its probe needs, so the results don't depend on the
// machine.
class ToolProbes : public ::testing::Test
{
protected:
    void SetUp() override { System::SetSystemRoot(m_root.Path()); }
    // The root is shared by the whole process, so it has to go back before other tests probe the
    // real system.
    void TearDown() override { System::SetSystemRoot("/"); }

    // A PCI device folder with its class, ids and (when given) a bound driver.
    void AddPciDevice(const std::string& slot, const std::string& pciClass, const std::string& vendor,
                      const std::string& device, const std::string& driver)
    {
        const std::string base = "sys/bus/pci/devices/" + slot + "/";
        m_root.WriteFile(base + "class", pciClass + "\n");
        m_root.WriteFile(base + "vendor", vendor + "\n");
        m_root.WriteFile(base + "device", device + "\n");
        // An empty driver name leaves out the link, which is how a device without a bound driver
        // looks.
        if (!driver.empty()) {
            std::filesystem::create_directories(m_root.Path() / "sys/bus/pci/drivers" / driver);
            std::filesystem::create_directory_symlink("../../../bus/pci/drivers/" + driver,
                                                      m_root.Path() / base / "driver");
        }
    }

    CTempDir m_root;
};

TEST_F(ToolProbes, AdapterKindsAndFiltering)
{
    // Tab-indented lines are devices of the vendor above them. 1002 has no entry for 73bf, so that
    // adapter is expected under the vendor name alone; 1234 is not listed at all and falls back to
    // its ids.
    m_root.WriteFile(
        "usr/share/misc/pci.ids",
        "# ids\n10de  NVIDIA Corporation\n\t2204  GA102 [GeForce RTX 3090]\n1002  Advanced Micro Devices\n");
    AddPciDevice("0000:00:01.0", "0x030000", "0x10de", "0x2204", "nvidia");
    AddPciDevice("0000:00:02.0", "0x030000", "0x1002", "0x73bf", "amdgpu-ati");
    // Class 0x0380 counts as a display adapter just like 0x0300: the leading 03 decides, and the
    // 0x02 device below is left out.
    AddPciDevice("0000:00:03.0", "0x038000", "0x1234", "0x1111", "Basicdisplay");
    AddPciDevice("0000:00:04.0", "0x030000", "0x1234", "0x2222", "nvidia");
    AddPciDevice("0000:00:07.0", "0x030000", "0x1234", "0x5555", "AMD");
    AddPciDevice("0000:00:05.0", "0x030000", "0x8086", "0x3333", "");
    AddPciDevice("0000:00:06.0", "0x020000", "0x8086", "0x4444", "nvme"); // a network card

    // The driver nvidia would give this adapter kind 4, so the 9 shows that entries already in the
    // map are not overwritten.
    std::map<std::wstring, int> adapters{{L"PCI display controller 1234:2222", 9}};
    Tool::GetDisplayInfo(adapters);
    const std::map<std::wstring, int> expected = {
        {L"NVIDIA Corporation GA102 [GeForce RTX 3090]", 4},
        {L"Advanced Micro Devices", 3}, // "amd" comes before "ati"
        {L"PCI display controller 1234:1111", 1},
        {L"PCI display controller 1234:2222", 9}, // present before: keeps its kind
        {L"PCI display controller 8086:3333", 0},
        {L"PCI display controller 1234:5555", 0}, // the match is case-sensitive
    };
    EXPECT_EQ(adapters, expected);
}

TEST_F(ToolProbes, NoPciTreeLeavesTheMapAlone)
{
    std::map<std::wstring, int> adapters{{L"x", 2}};
    Tool::GetDisplayInfo(adapters);
    EXPECT_EQ(adapters.size(), 1u);
}

TEST_F(ToolProbes, FreeMemoryInMegabytes)
{
    // The result comes from MemAvailable: 2097152 kB / 1024 = 2048. MemFree would give 1.
    m_root.WriteFile("proc/meminfo", "MemTotal:       16384000 kB\nMemFree:  1024 kB\nMemAvailable:    2097152 kB\n");
    EXPECT_DOUBLE_EQ(Tool::GetFreeMemory(), 2048.0);
}

TEST_F(ToolProbes, RemoteSessionFromTheLoginRecord)
{
    // With no login record at all the answer is false, not an error.
    EXPECT_FALSE(Tool::IsRemoteDesktop());
    // The number in this file names the session file to read, here sessions/7.
    m_root.WriteFile("proc/self/sessionid", "7\n");
    m_root.WriteFile("run/systemd/sessions/7", "UID=1000\nREMOTE=0\n");
    EXPECT_FALSE(Tool::IsRemoteDesktop());
    m_root.WriteFile("run/systemd/sessions/7", "UID=1000\nREMOTE=1\nREMOTE_HOST=10.0.0.2\n");
    EXPECT_TRUE(Tool::IsRemoteDesktop());
}

TEST_F(ToolProbes, CpuIdleShareOverOneSecond)
{
    // Idle time is the fourth and fifth number together: 700 + 100 = 800 of 1000 ticks now, 1600
    // of 2000 after the rewrite. The differences are 800 and 1000, which gives 80 percent.
    m_root.WriteFile("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3\n");
    // The new counters have to land between the probe's two readings, which lie a second apart, so
    // the thread waits 300 ms while the probe runs here.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_root.WriteFile("proc/stat", "cpu  200 0 200 1400 200 0 0 0 0 0\ncpu0 1 2 3\n");
    });
    const float ratio = Tool::GetCPUFreeRatio();
    later.join();
    EXPECT_FLOAT_EQ(ratio, 80.0f); // 800 idle ticks of 1000
}

// Both readings are the same, so the total difference is 0 and the share is answered as 0 instead
// of dividing by it.
TEST_F(ToolProbes, CpuIdleShareWhenNoTimePassedIsZero)
{
    m_root.WriteFile("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\n");
    EXPECT_EQ(Tool::GetCPUFreeRatio(), 0.0f);
}

} // namespace
} // namespace kbe::test
