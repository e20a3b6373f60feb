// What a task's end carries at its data address, by task type: the one place where that address
// is turned back into its record. A sink asks for the record of the type it expects and gets
// nothing when the end is of another type or carries no record.
#pragma once

#include <cstdint>
#include <string>

#include "task/protect_records.h"
#include "task/read_document_task.h"
#include "task/task.h"

template <int Type>
struct TaskEndRecordOf;  // a type without a specialisation carries no record
template <>
struct TaskEndRecordOf<kTaskTypeProtect> {
    using type = ProtectSettingEx;
};
template <>
struct TaskEndRecordOf<kTaskTypeProtectPreview> {
    using type = ProtectSettingEx;
};
template <>
struct TaskEndRecordOf<kTaskTypeConvert> {
    using type = std::wstring;  // the converted PDF's path
};
template <>
struct TaskEndRecordOf<kTaskTypeReadDocument> {
    using type = DocumentReading;
};

// The record of an end of type Type; nullptr when the end (of type type) is another type's or
// carries none. Valid only during the report, like the address itself.
template <int Type>
const typename TaskEndRecordOf<Type>::type* TaskEndRecord(int type, std::intptr_t data) {
    if (type != Type || data == 0) return nullptr;
    return reinterpret_cast<const typename TaskEndRecordOf<Type>::type*>(data);
}
