// Test set-up of the document task tests: a temporary folder for every per-user folder, the real
// component library from the build's bin/, the service stand-in in-process on an ephemeral
// loopback port with the client's settings pointing at it, a logged-in user, and a sink that
// copies what the tasks report.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/resource_store.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "server.h"
#include "service/http_client.h"
#include "service/json_text.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/convert_tasks.h"
#include "task/protect_records.h"
#include "task/publish.h"
#include "task/task.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_env.h"

namespace doctask_test {

namespace fs = std::filesystem;

// A valid 1 x 1 PNG.
inline const std::string kTinyPng = *platform::Base64Decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
inline fs::path FsPath(const std::wstring& path) { return fs::path(platform::WideToUtf8(path)); }
inline std::wstring Wide(const fs::path& path) { return platform::Utf8ToWide(path.string()); }

// Runs a command line; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string out;
};
inline CommandResult RunCommand(const std::string& command) {
    const auto r = testing_support::RunShellCommand(command, false);
    return CommandResult{r.status, r.out};
}
inline std::string Quote(const fs::path& path) { return testing_support::ShellQuote(path.string()); }
inline bool ProgramAvailable(const char* name) {
    return RunCommand(std::string("command -v ") + name).status == 0;
}
// Width and height from a PNG's header; nullopt when the bytes are no PNG.
inline std::optional<std::pair<int, int>> PngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return std::nullopt;
    auto be = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return std::make_pair(be(16), be(20));
}

// Copies what a task reports; the data address is read as the record the test names.
class CapturingSink : public ITaskSink {
public:
    enum class Data { kNone, kPath, kWatermark, kProtect };
    explicit CapturingSink(Data kind = Data::kNone) : kind_(kind) {}

    int OnTaskProgress(CTask*, int percent, int total) override {
        std::lock_guard<std::mutex> lock(m_);
        progress.push_back(percent);
        EXPECT_EQ(total, 100);
        return 0;
    }
    int OnTaskEnd(CTask*, int result, std::intptr_t data, int extra) override {
        std::lock_guard<std::mutex> lock(m_);
        ++ends;
        this->result = result;
        this->extra = extra;
        if (data != 0) {
            if (kind_ == Data::kPath) path = *reinterpret_cast<const std::wstring*>(data);
            if (kind_ == Data::kWatermark)
                watermarkType = reinterpret_cast<const WaterMarkSetting*>(data)->type;
            if (kind_ == Data::kProtect) record = *reinterpret_cast<const ProtectSettingEx*>(data);
        }
        cv_.notify_all();
        return 0;
    }
    bool WaitForEnd(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, deadline, [&] { return ends > 0; });
    }

    int ends = 0;
    int result = 12345;
    int extra = -1;
    std::vector<int> progress;
    std::wstring path;
    int watermarkType = -1;
    ProtectSettingEx record;

private:
    Data kind_;
    std::mutex m_;
    std::condition_variable cv_;
};

class FixedTicket : public ITicketSource {
public:
    int GetServiceTicket(char* buffer, int capacity) override {
        std::lock_guard<std::mutex> lock(m_);
        snprintf(buffer, static_cast<size_t>(capacity), "%s", ticket.c_str());
        return 0;
    }
    void Set(std::string t) {
        std::lock_guard<std::mutex> lock(m_);
        ticket = std::move(t);
    }

private:
    std::mutex m_;
    std::string ticket;
};

// The fixture: stand-in, settings, logged-in user, the real component, sample document resource.
class DocTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CHttpClient::GlobalInit();
        // The component library's text layout registers types with GLib, which must not be
        // unloaded and loaded again at another address; the tests reload the gateway often, so
        // the library stays resident for the whole run.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }

    void SetUp() override {
        env_ = std::make_unique<testing_support::TempEnv>();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        CComponentGateway::ResetForTesting();

        vemra::webservice::Options options;
        options.dataDir = (env_->root() / "ws").string();
        options.testControl = true;
        options.logRequests = false;
        ConfigureServer(options);
        server_ = std::make_unique<vemra::webservice::Server>(options);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        http_->set_read_timeout(30, 0);

        PointServicesAt(Base());
        ClearServiceToken();
        SetServiceTicketSource(&ticket_);
        SetProgramVersionSource([] { return std::wstring(L"1.0.0.1"); });
        SetLoginCheck([] { return true; });
        SetConversionTimings({std::chrono::milliseconds(5), std::chrono::seconds(120)});
        SetResourceLookup([this](const std::wstring& type, int id) -> std::optional<std::string> {
            if (type == L"PDF" && id == 120 && !samplePdf_.empty()) return samplePdf_;
            return std::nullopt;
        });
    }

    // Lets a fixture change the stand-in's options before it starts.
    virtual void ConfigureServer(vemra::webservice::Options&) {}

    void TearDown() override {
        SetResourceLookup(nullptr);
        SetLoginCheck(nullptr);
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
        SetConversionTimings({});
        CComponentGateway::ResetForTesting();
        http_.reset();
        server_.reset();
        env_.reset();
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    void PointServicesAt(const std::string& base) {
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = base + "/api";
        s.conversionBase = base + "/convert";
        s.wxaBase = base + "/wxa";
        SetServiceSettings(s);
    }
    void ChangeSettings(const std::function<void(ServiceSettings&)>& change) {
        ServiceSettings s = GetServiceSettings();
        change(s);
        SetServiceSettings(s);
    }
    // A base URL where nothing listens.
    static std::string DeadBase() { return "http://127.0.0.1:0"; }

    Json::Value PostJson(const std::string& path, const std::string& body) {
        auto res = http_->Post(path.c_str(), body, "application/json");
        Json::Value v;
        if (!res || !service::ReadJson(res->body, &v)) return Json::Value("<no answer>");
        return v;
    }
    Json::Value GetJson(const std::string& path) {
        auto res = http_->Get(path.c_str());
        Json::Value v;
        if (!res || !service::ReadJson(res->body, &v)) return Json::Value("<no answer>");
        return v;
    }
    // Makes the next `times` requests of method and path answer with the given fault object
    // members (e.g. "\"ret\":41500" or "\"action\":\"close\"").
    void Fault(const std::string& method, const std::string& path, const std::string& what, int times = 1) {
        Json::Value v = PostJson("/_test/fault", "{\"method\":\"" + method + "\",\"path\":\"" + path + "\"," +
                                                     what + ",\"times\":" + std::to_string(times) + "}");
        ASSERT_EQ(v["ret"].asInt(), 0) << v;
    }

    // Creates a user, logs in and lets the client's token exchange use its ticket; the token.
    std::wstring LogIn(const std::string& account = "author") {
        Json::Value u =
            PostJson("/_test/user", "{\"account\":\"" + account +
                                        "\",\"password\":\"secret-pw\",\"userName\":\"" + account + "\"}");
        EXPECT_EQ(u["ret"].asInt(), 0) << u;
        Json::Value l =
            PostJson("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"secret-pw\"}");
        EXPECT_EQ(l["ret"].asInt(), 0) << l;
        ticket_.Set(l["data"]["ticket"].asString());
        ClearServiceToken();
        return testing_support::OffTheWindowThread([] { return GetServiceToken(true); });
    }

    // The documents the user registered, as the stand-in lists them.
    Json::Value Documents(const std::wstring& token) {
        Json::Value v = GetJson("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" +
                                platform::WideToUtf8(token) + "&clientflag=1");
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        return v["data"]["list"];
    }

    fs::path Root() const { return env_->root(); }
    fs::path CacheDir() const { return FsPath(CAppContext::Instance().GetCacheDir()); }

    // A small PDF made by the component from text (also the sample document's resource).
    fs::path MakePdf(const std::string& name, const std::wstring& text = L"Quarterly report\nPage one") {
        fs::path path = Root() / "docs" / name;
        fs::create_directories(path.parent_path());
        CComponentGateway* gateway = CComponentGateway::Instance();
        EXPECT_NE(gateway, nullptr);
        if (gateway != nullptr) {
            EXPECT_EQ(gateway->TextToPdf(text, Wide(path), nullptr, nullptr), 0);
        }
        return path;
    }
    void InstallSampleResource() { samplePdf_ = ReadBytes(MakePdf("sample-resource.pdf", L"Sample page")); }

    // Points the program folder where no component library is, so the gateway is missing.
    void HideComponent() {
        CComponentGateway::ResetForTesting();
        fs::create_directories(Root() / "empty-bin");
        platform::SetProgramDirForTesting(Wide(Root() / "empty-bin"));
    }

    std::unique_ptr<testing_support::TempEnv> env_;
    std::unique_ptr<vemra::webservice::Server> server_;
    std::unique_ptr<httplib::Client> http_;
    FixedTicket ticket_;
    std::string samplePdf_;
};

}  // namespace doctask_test
