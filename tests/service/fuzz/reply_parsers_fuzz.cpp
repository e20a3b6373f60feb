// Fuzz entry point of the web service's reply readers: every parser and the notice list reader
// get the same bytes; none may crash, hang or throw. Build with -fsanitize=fuzzer to fuzz; the
// replay runner below feeds the committed seed corpus to it under ctest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service/notify_list.h"
#include "service/reply_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::wstring text;
    ReplyText reply;
    BindInfo bind;
    BalanceInfo balance;
    std::vector<CommonDocInfo> docs;
    std::vector<DocumentListItem> rows;
    UserInfo user;
    UploadReplyInfo upload;
    int value = 0;
    ParseRet(body);
    ParseRetAndData(body, &text);
    ParseRetAndMsg(body, &reply);
    ParseReceiptReply(body, &reply);
    ParseDataBool(body);
    ParseDataInt(body);
    ParseBindInfo(body, &bind);
    ParseBalance(body, &balance);
    ParseShareList(body, &docs);
    ParseDocumentList(body, &rows);
    ParseUserInfo(body, &user);
    ParseUploadReply(body, &upload);
    ParseJobStatus(body, &text, &value);
    for (bool listForm : {false, true}) {
        NotifyMsgList list;
        ParseNotificationList(body, &list, listForm);
        std::string written;
        SerializeNotificationList(written, list);
    }
    return 0;
}
