// UserInfo: the account record ParseUserInfo fills, in the record's order. One definition, shared
// with the web-service client.
#pragma once

#include "service/service_records.h"
