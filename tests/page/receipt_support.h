// The receipt tests' link to the service stand-in: an account signed in by the test itself (its
// ticket feeds the client's token exchange), and the binding of a receipt address as the service
// sees it, with the code read from the stand-in's outbox.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/text.h"
#include "service/json_text.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/standin.h"

namespace receipt_test {

class FixedTicket : public ITicketSource {
public:
    std::string ticket;
    int GetServiceTicket(char* buffer, int capacity) override {
        if (capacity <= 0) return -1;
        std::strncpy(buffer, ticket.c_str(), static_cast<size_t>(capacity) - 1);
        buffer[capacity - 1] = '\0';
        return 0;
    }
};

class ReceiptService {
public:
    explicit ReceiptService(testing_support::StandIn& standIn) : standIn_(standIn) {
        http_ = std::make_unique<httplib::Client>(standIn_.Base());
        http_->set_read_timeout(30, 0);
        ServiceSettings settings = testing_support::NoServiceSettings();
        settings.apiBase = standIn_.Base() + "/api";
        SetServiceSettings(settings);
        SetServiceTicketSource(&ticket_);
        ClearServiceToken();
    }
    ~ReceiptService() {
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
    }

    // A new account signed in; the client's next token is this account's. Its user id.
    std::string SignIn(const std::string& account) {
        const std::string id = standIn_.AddUser(account);
        Json::Value reply =
            Post("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"Passw0rd!\"}");
        ticket_.ticket = reply["data"]["ticket"].asString();
        ClearServiceToken();
        return id;
    }
    // The client's next token exchange fails (no ticket).
    void SignOut() {
        ticket_.ticket.clear();
        ClearServiceToken();
    }
    // The latest code the stand-in sent to address, "" none.
    std::string LatestCode(const std::string& address) {
        auto r = http_->Get(("/_test/outbox?address=" + QueryValue(address)).c_str());
        Json::Value v;
        if (!r || !service::ReadJson(r->body, &v) || !v["data"].isArray() || v["data"].empty()) return {};
        return v["data"][0]["code"].asString();
    }
    // Binds address to the signed-in account as the service's own API does.
    bool Bind(const std::string& address) {
        const std::string token =
            QueryValue(testing_support::OffTheWindowThread([] { return GetServiceToken(false); }));
        auto sent = http_->Get(("/api/v2/receipt/getVerificationCode?plateForm=PC&token=" + token +
                                "&email=" + QueryValue(address))
                                   .c_str());
        if (!sent) return false;
        Json::Value body;
        body["email"] = address;
        body["tel"] = "";
        body["verificationCode"] = LatestCode(address);
        Json::Value reply =
            Post("/api/v2/receipt/bind?plateForm=PC&token=" + token, service::WriteCompactJson(body));
        return reply["ret"].isInt() && reply["ret"].asInt() == 0;
    }
    // The next `times` requests of method and path end with the fault (`"ret":n` or `"action":...`).
    bool Fault(const std::string& method, const std::string& path, const std::string& what, int times = 1) {
        Json::Value v = Post("/_test/fault", "{\"method\":\"" + method + "\",\"path\":\"" + path + "\"," +
                                                 what + ",\"times\":" + std::to_string(times) + "}");
        return v["ret"].isInt() && v["ret"].asInt() == 0;
    }
    Json::Value Post(const std::string& path, const std::string& body) {
        auto r = http_->Post(path.c_str(), body, "application/json");
        Json::Value v;
        if (!r || !service::ReadJson(r->body, &v)) return Json::Value("<no answer>");
        return v;
    }

private:
    testing_support::StandIn& standIn_;
    std::unique_ptr<httplib::Client> http_;
    FixedTicket ticket_;
};

}  // namespace receipt_test
