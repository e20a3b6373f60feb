// Notice replies and notice cache files.
#include "service/notify_list.h"

#include <algorithm>

#include "platform/text.h"
#include "service/json_text.h"
#include "service/reply_read.h"

namespace {

// A notice of an array or the single object; appended only when its createTime is not 0.
void AppendItem(const Json::Value& e, bool readType, NotifyMsgList* list) {
    // Fields missing from e keep their defaults. A createTime of 0, a missing one included, drops
    // the whole item. A member of the wrong type throws out to the caller's reader, and items
    // appended earlier stay in place.
    NotifyMsgItem item;
    if (e.isMember("msg")) item.msg = service::ReadText(e["msg"]);
    if (e.isMember("url")) item.url = service::ReadText(e["url"]);
    if (e.isMember("createTime")) item.createTime = e["createTime"].asInt64();
    if (readType && e.isMember("type")) item.type = e["type"].asInt();
    if (item.createTime != 0) list->list.push_back(std::move(item));
}

}  // namespace

int ParseNotificationList(const std::string& text, NotifyMsgList* list, bool listForm) {
    return service::WithReplyObject(text, -1, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return -1;
        int ret = root["ret"].asInt();
        if (ret != 0) return ret;
        // ret and currentTime are set before any notice is read, so a throw partway through "data"
        // leaves them set even though the function returns -1.
        list->ret = 0;
        if (root.isMember("currentTime")) list->currentTime = root["currentTime"].asInt64();
        if (!root.isMember("data")) return 0;
        const Json::Value& data = root["data"];
        if (listForm) {
            if (data.isObject() && data.isMember("list") && data["list"].isArray()) {
                for (const Json::Value& e : data["list"]) AppendItem(e, true, list);
            }
        } else if (data.isArray()) {
            for (const Json::Value& e : data) AppendItem(e, true, list);
        } else if (data.isObject()) {
            // The single-object form ignores "type", so that item keeps type 0.
            AppendItem(data, false, list);
        }
        return 0;
    });
}

void SerializeNotificationList(std::string& out, const NotifyMsgList& list) {
    Json::Value root(Json::objectValue);
    root["ret"] = list.ret;
    // Starts as null so an empty list writes "data": null; the first append turns it into an
    // array.
    Json::Value data(Json::nullValue);
    for (const NotifyMsgItem& item : list.list) {
        Json::Value e(Json::objectValue);
        e["msg"] = platform::WideToUtf8(item.msg);
        e["createTime"] = static_cast<Json::Int64>(item.createTime);
        data.append(e);
    }
    root["data"] = data;
    out = service::WriteStyledJson(root);
}

size_t MergeNotificationList(NotifyMsgList* old, const NotifyMsgList& fresh) {
    std::vector<NotifyMsgItem> block;
    for (const NotifyMsgItem& item : fresh.list) {
        // Only createTime and msg decide sameness, and only *old is searched, so two equal items
        // inside fresh are both taken.
        const auto same = [&](const NotifyMsgItem& o) {
            return o.createTime == item.createTime && o.msg == item.msg;
        };
        if (std::none_of(old->list.begin(), old->list.end(), same)) block.push_back(item);
    }
    if (block.empty()) return 0;
    const size_t at = block.size();
    // Example: with *old = [A] and a block of three, *old becomes [A, empty, empty] and the block
    // goes in at index 3, giving six items. With five old items and a block of two, the block
    // lands at index 2, between old items.
    if (old->list.size() < at) old->list.resize(at);
    old->list.insert(old->list.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    return block.size();
}
