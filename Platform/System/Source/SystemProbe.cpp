#include <System/SystemProbe.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kbe::System {

namespace fs = std::filesystem;

namespace {
fs::path g_root = "/";

fs::path Under(const char* absolute)
{
    return g_root / fs::path(absolute).relative_path();
}

std::optional<std::string> ReadText(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string FirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::wstring Widen(const std::string& s)
{
    // Names from the kernel and the PCI database are ASCII.
    return std::wstring(s.begin(), s.end());
}

std::string LowerHex(std::string s)
{
    if (s.rfind("0x", 0) == 0)
        s = s.substr(2);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Vendor and device names from the PCI id database ("vvvv  Vendor" lines, "\tdddd  Device"
// lines below them); empty strings for what it does not list.
std::pair<std::string, std::string> LookUpPciNames(const std::string& vendor, const std::string& device)
{
    for (const char* db : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(Under(db));
        if (!in)
            continue;
        std::string vendorName, deviceName, line;
        bool inVendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] != '\t') {
                if (inVendor)
                    break;
                if (line.size() > 6 && LowerHex(line.substr(0, 4)) == vendor) {
                    inVendor = true;
                    vendorName = line.substr(6);
                }
            } else if (inVendor && line.size() > 7 && line[1] != '\t' && LowerHex(line.substr(1, 4)) == device) {
                deviceName = line.substr(7);
                break;
            }
        }
        return {vendorName, deviceName};
    }
    return {};
}
} // namespace

void SetSystemRoot(const fs::path& root)
{
    g_root = root.empty() ? fs::path("/") : root;
}

const fs::path& GetSystemRoot()
{
    return g_root;
}

std::optional<CpuTimes> ReadCpuTimes()
{
    std::ifstream in(Under("/proc/stat"));
    std::string label;
    if (!(in >> label) || label != "cpu")
        return std::nullopt;
    // user nice system idle iowait irq softirq steal (guest times are inside user and nice)
    std::uint64_t field[8] = {};
    for (int i = 0; i < 8 && (in >> field[i]); ++i) { }
    CpuTimes t;
    t.idle = field[3] + field[4];
    for (std::uint64_t f : field)
        t.total += f;
    return t;
}

std::optional<std::uint64_t> ReadAvailableMemoryBytes()
{
    std::ifstream in(Under("/proc/meminfo"));
    std::string key;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return std::nullopt;
}

bool IsRemoteSession()
{
    const std::string id = FirstLine(Under("/proc/self/sessionid"));
    if (id.empty() || id == "4294967295")
        return false; // not in a login session
    const auto session = ReadText(Under("/run/systemd/sessions") / id);
    if (!session)
        return false;
    std::istringstream lines(*session);
    for (std::string line; std::getline(lines, line);)
        if (line == "REMOTE=1")
            return true;
    return false;
}

std::vector<DisplayAdapter> EnumerateDisplayAdapters()
{
    std::vector<DisplayAdapter> adapters;
    const fs::path devices = Under("/sys/bus/pci/devices");
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& dev : entries) {
        // PCI class 0x03: display controllers, whatever the language of the system.
        if (LowerHex(FirstLine(dev / "class")).rfind("03", 0) != 0)
            continue;
        const std::string vendor = LowerHex(FirstLine(dev / "vendor"));
        const std::string device = LowerHex(FirstLine(dev / "device"));
        const auto [vendorName, deviceName] = LookUpPciNames(vendor, device);
        DisplayAdapter adapter;
        if (!vendorName.empty())
            adapter.description = Widen(deviceName.empty() ? vendorName : vendorName + " " + deviceName);
        else
            adapter.description = Widen("PCI display controller " + vendor + ":" + device);
        const fs::path driver = fs::read_symlink(dev / "driver", ec);
        if (!ec)
            adapter.driverName = Widen(driver.filename().string());
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

} // namespace kbe::System
