// Records that the web service's replies fill: a row of the author's shared-documents list, the
// safe-box binding, the account and its balances, the notice list. Plain values, copied freely.
// Text fields are std::wstring (the window code holds the toolkit's wide string type; it converts
// at its edge).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row of the author's shared-documents list ("v2/user/myCommonDoc").
struct CommonDocInfo {
    std::wstring docId;
    std::wstring docName;
    std::wstring shareDate;
    std::wstring expireDate;
    std::wstring tinyUrl;
    std::wstring linkId;
    std::wstring qrCode;
    std::wstring docPasswd;
    int seePeopleNum = 0;
    int linkNum = 0;
    bool burnAfterReading = false;
    bool localSpecialCode = false;
    bool receiptType = false;
};

// The safe box's binding ("v2/strongbox/getBindMsg"); bindType 0 means not bound.
struct BindInfo {
    std::wstring account;
    std::wstring email;
    std::wstring tel;
    std::wstring verificationCode;
    int bindType = 0;
};
using SafeBoxBindInfo = BindInfo;

// The account record ("getUserInfo").
struct UserInfo {
    int authorId = 0;
    std::wstring tel;
    std::wstring nickname;
    std::wstring headimg;  // picture address
    std::wstring token;
    int certAuthorId = 0;  // the certification's author id (low 32 bits)
    std::wstring createTime;
    std::wstring idCardNum;
    std::wstring realName;
};

// The personal centre's balances ("getUserInfoDetail").
struct BalanceInfo {
    int balance = 0;
    int balanceUseful = 0;
    int incomeAll = 0;
    int status = 0;
};

// One row of the older document list reply (only its result is used today).
struct DocumentListItem {
    std::wstring docName;
    std::wstring createTime;
    std::wstring docId;
    std::wstring docMd5;
    std::wstring docInfoMd5;
    std::wstring docPasswd;
    std::wstring tinyUrl;
    int price = 0;
    int incomeAll = 0;
    int status = 0;
    int forbidden = 0;
};

// A reply's result code with one text ("msg" or "data").
struct ReplyText {
    std::wstring text;
    int ret = 0;
};

// The conversion web API's reference to an uploaded document or a created job.
struct UploadReplyInfo {
    std::wstring id;
    std::wstring key;
};

// One notice. createTime is milliseconds since 1970; an item whose createTime stays 0 is never
// kept in a list.
struct NotifyMsgItem {
    std::int64_t createTime = 0;
    std::wstring msg;
    std::wstring url;
    int type = 0;
};

// A notice list as the service sends it and as the notice cache files keep it.
struct NotifyMsgList {
    std::vector<NotifyMsgItem> list;
    std::int64_t currentTime = 0;
    int ret = 0;
};
