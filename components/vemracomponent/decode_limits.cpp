// The job's decoding budget and the counting decoders of the expanding filters.
#include "components/vemracomponent/decode_limits.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFStreamFilter.hh>
#include <stdexcept>
#include <vector>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace vemra_component {

namespace {

thread_local DecodeBudget* tCurrent = nullptr;

// Longest row a predictor keeps; a stream claiming longer rows is left undecoded, as qpdf leaves
// a stream whose parameters it does not understand.
constexpr long long kMaxRowBytes = 1 << 24;

// Passes decoded bytes on, counting them against the budget.
class Counter final : public Pipeline {
public:
    Counter(Pipeline* next, DecodeBudget* budget) : Pipeline("decoding budget", next), budget_(budget) {}
    void write(unsigned char const* data, size_t length) override {
        if (budget_ != nullptr && !budget_->Spend(length)) throw DecodeLimitError();
        getNext()->write(data, length);
    }
    void finish() override { getNext()->finish(); }

private:
    DecodeBudget* budget_;
};

// The head of a decoder. qpdf gives a Flate decoder it finds at the head of a filter its own
// warning callback, which would replace the one that notes a stream that stops short; behind
// this head the decoder keeps it. A decoder that fails outright is not noted here: qpdf reports
// it itself, naming the stream, and the document judges the report by what the stream is for.
class Head final : public Pipeline {
public:
    explicit Head(Pipeline* decoder) : Pipeline("decoder", decoder) {}
    void write(unsigned char const* data, size_t length) override { getNext()->write(data, length); }
    void finish() override { getNext()->finish(); }
};

// PNG predictors (10 to 15): each row starts with its own filter type.
class PngUnpredictor final : public Pipeline {
public:
    PngUnpredictor(Pipeline* next, size_t rowBytes, size_t pixelBytes)
        : Pipeline("png predictor", next),
          pixel_(pixelBytes),
          row_(rowBytes + 1, 0),
          previous_(rowBytes, 0),
          current_(rowBytes, 0) {}

    void write(unsigned char const* data, size_t length) override {
        while (length > 0) {
            size_t n = std::min(length, row_.size() - filled_);
            std::copy(data, data + n, row_.begin() + static_cast<long>(filled_));
            filled_ += n;
            data += n;
            length -= n;
            if (filled_ == row_.size()) Row(row_.size() - 1);
        }
    }
    void finish() override {
        if (filled_ > 1) Row(filled_ - 1);
        filled_ = 0;
        getNext()->finish();
    }

private:
    void Row(size_t bytes) {
        unsigned char type = row_[0];
        const unsigned char* in = row_.data() + 1;
        for (size_t i = 0; i < bytes; ++i) {
            int left = i >= pixel_ ? current_[i - pixel_] : 0;
            int up = previous_[i];
            int upLeft = i >= pixel_ ? previous_[i - pixel_] : 0;
            int value = in[i];
            switch (type) {
                case 0:
                    break;
                case 1:
                    value += left;
                    break;
                case 2:
                    value += up;
                    break;
                case 3:
                    value += (left + up) / 2;
                    break;
                case 4: {
                    int p = left + up - upLeft;
                    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
                    value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
                    break;
                }
                default:
                    throw std::runtime_error("invalid PNG predictor row type " + std::to_string(type));
            }
            current_[i] = static_cast<unsigned char>(value);
        }
        getNext()->write(current_.data(), bytes);
        std::swap(previous_, current_);
        filled_ = 0;
    }

    size_t pixel_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> previous_;
    std::vector<unsigned char> current_;
    size_t filled_ = 0;
};

// The TIFF predictor (2) on 8- and 16-bit samples: each sample is the difference to the one on
// its left.
class TiffUnpredictor final : public Pipeline {
public:
    TiffUnpredictor(Pipeline* next, size_t rowBytes, int colors, int bits)
        : Pipeline("tiff predictor", next), colors_(colors), bytes_(bits / 8), row_(rowBytes, 0) {}

    void write(unsigned char const* data, size_t length) override {
        while (length > 0) {
            size_t n = std::min(length, row_.size() - filled_);
            std::copy(data, data + n, row_.begin() + static_cast<long>(filled_));
            filled_ += n;
            data += n;
            length -= n;
            if (filled_ == row_.size()) Row(filled_);
        }
    }
    void finish() override {
        if (filled_ > 0) Row(filled_);
        getNext()->finish();
    }

private:
    void Row(size_t bytes) {
        size_t step = static_cast<size_t>(colors_) * bytes_;
        if (bytes_ == 1) {
            for (size_t i = step; i < bytes; ++i)
                row_[i] = static_cast<unsigned char>(row_[i] + row_[i - step]);
        } else {
            for (size_t i = step; i + 1 < bytes; i += 2) {
                unsigned value =
                    ((row_[i] << 8) | row_[i + 1]) + ((row_[i - step] << 8) | row_[i - step + 1]);
                row_[i] = static_cast<unsigned char>(value >> 8);
                row_[i + 1] = static_cast<unsigned char>(value);
            }
        }
        getNext()->write(row_.data(), bytes);
        filled_ = 0;
    }

    int colors_;
    size_t bytes_;
    std::vector<unsigned char> row_;
    size_t filled_ = 0;
};

// LZW as PDF writes it: 9- to 12-bit codes, 256 clears the table, 257 ends the data; with
// EarlyChange the code grows one code early.
class LzwDecoder final : public Pipeline {
public:
    LzwDecoder(Pipeline* next, bool earlyChange)
        : Pipeline("lzw decoder", next), early_(earlyChange ? 1 : 0) {
        entries_.reserve(4096);
        Reset();
    }

    void write(unsigned char const* data, size_t length) override {
        for (size_t i = 0; i < length && !ended_; ++i) {
            bits_ = (bits_ << 8) | data[i];
            held_ += 8;
            while (held_ >= width_ && !ended_) {
                held_ -= width_;
                Code(static_cast<int>((bits_ >> held_) & ((1u << width_) - 1)));
            }
            bits_ &= (1u << held_) - 1;
        }
        Flush();
    }
    void finish() override {
        Flush();
        getNext()->finish();
    }

private:
    struct Entry {
        int prefix;
        unsigned char last;
        unsigned char first;
        int length;
    };

    void Reset() {
        entries_.resize(258);
        for (int i = 0; i < 256; ++i)
            entries_[i] = {-1, static_cast<unsigned char>(i), static_cast<unsigned char>(i), 1};
        width_ = 9;
        previous_ = -1;
    }

    void Emit(int code) {
        out_.resize(out_.size() + static_cast<size_t>(entries_[code].length));
        for (size_t at = out_.size(); code >= 0; code = entries_[code].prefix)
            out_[--at] = entries_[code].last;
        if (out_.size() >= 1 << 16) Flush();
    }

    void Code(int code) {
        if (code == 256) {
            Reset();
            return;
        }
        if (code == 257) {
            ended_ = true;
            return;
        }
        int size = static_cast<int>(entries_.size());
        if (previous_ < 0) {
            if (code >= 256) throw std::runtime_error("LZW data starts with code " + std::to_string(code));
            Emit(code);
            previous_ = code;
            return;
        }
        unsigned char first;
        if (code < size) {
            first = entries_[code].first;
        } else if (code == size) {
            first = entries_[previous_].first;
        } else {
            throw std::runtime_error("invalid LZW code " + std::to_string(code));
        }
        if (size < 4096) {
            entries_.push_back({previous_, first, entries_[previous_].first, entries_[previous_].length + 1});
            ++size;
        }
        Emit(code);
        previous_ = code;
        // The next code may name the entry after this one, so it is read wider from then on
        // (with EarlyChange, one entry sooner).
        int next = size + early_;
        width_ = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    }

    void Flush() {
        if (out_.empty()) return;
        getNext()->write(out_.data(), out_.size());
        out_.clear();
    }

    int early_;
    std::vector<Entry> entries_;
    std::vector<unsigned char> out_;
    unsigned bits_ = 0;
    unsigned held_ = 0;
    unsigned width_ = 9;
    int previous_ = -1;
    bool ended_ = false;
};

bool IntegerIn(QPDFObjectHandle value, long long low, long long high, int* out) {
    if (!value.isInteger()) return false;
    long long v = value.getIntValue();
    if (v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// /FlateDecode and /LZWDecode with their predictors, counted.
class CountingDecoder final : public QPDFStreamFilter {
public:
    explicit CountingDecoder(bool lzw) : lzw_(lzw) {}

    bool setDecodeParms(QPDFObjectHandle parms) override {
        if (parms.isNull()) return true;
        if (!parms.isDictionary()) return false;
        for (const std::string& key : parms.getKeys()) {
            QPDFObjectHandle value = parms.getKey(key);
            bool ok = true;
            if (key == "/Predictor") {
                ok = IntegerIn(value, 1, 15, &predictor_) && (predictor_ <= 2 || predictor_ >= 10);
            } else if (key == "/Columns") {
                ok = IntegerIn(value, 1, kMaxRowBytes, &columns_);
            } else if (key == "/Colors") {
                ok = IntegerIn(value, 1, 256, &colors_);
            } else if (key == "/BitsPerComponent") {
                ok = IntegerIn(value, 1, 16, &bits_) &&
                     (bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 || bits_ == 16);
            } else if (key == "/EarlyChange" && lzw_) {
                int early = 1;
                ok = IntegerIn(value, 0, 1, &early);
                earlyChange_ = early == 1;
            }
            if (!ok) return false;
        }
        long long rowBits = static_cast<long long>(columns_) * colors_ * bits_;
        if (predictor_ > 1 && (rowBits + 7) / 8 > kMaxRowBytes) return false;
        // The TIFF predictor on samples of less than a byte is not decoded here; such streams are
        // left as they are.
        if (predictor_ == 2 && bits_ < 8) return false;
        return true;
    }

    Pipeline* getDecodePipeline(Pipeline* next) override {
        DecodeBudget* budget = tCurrent;
        Pipeline* tail = next;
        size_t rowBytes = static_cast<size_t>((static_cast<long long>(columns_) * colors_ * bits_ + 7) / 8);
        if (predictor_ >= 10) {
            size_t pixel = std::max<size_t>(1, static_cast<size_t>((colors_ * bits_ + 7) / 8));
            tail = Keep(std::make_shared<PngUnpredictor>(tail, rowBytes, pixel));
        } else if (predictor_ == 2) {
            tail = Keep(std::make_shared<TiffUnpredictor>(tail, rowBytes, colors_, bits_));
        }
        tail = Keep(std::make_shared<Counter>(tail, budget));
        Pipeline* decoder = nullptr;
        if (lzw_) {
            decoder = Keep(std::make_shared<LzwDecoder>(tail, earlyChange_));
        } else {
            auto flate = std::make_shared<Pl_Flate>("flate decoder", tail, Pl_Flate::a_inflate);
            flate->setWarnCallback([budget](char const* message, int) {
                if (budget != nullptr) budget->NoteDamage(std::string("a stream stops short: ") + message);
            });
            decoder = Keep(std::move(flate));
        }
        return Keep(std::make_shared<Head>(decoder));
    }

private:
    Pipeline* Keep(std::shared_ptr<Pipeline> p) {
        pipelines_.push_back(p);
        return p.get();
    }

    bool lzw_;
    int predictor_ = 1;
    int columns_ = 1;
    int colors_ = 1;
    int bits_ = 8;
    bool earlyChange_ = true;
    std::vector<std::shared_ptr<Pipeline>> pipelines_;
};

// /RunLengthDecode, counted. qpdf counts it a specialised compression (decoded only when asked
// to decode more than the general filters); so does this one.
class CountingRunLength final : public QPDFStreamFilter {
public:
    bool setDecodeParms(QPDFObjectHandle) override { return true; }
    bool isSpecializedCompression() override { return true; }
    Pipeline* getDecodePipeline(Pipeline* next) override {
        DecodeBudget* budget = tCurrent;
        counter_ = std::make_shared<Counter>(next, budget);
        decoder_ =
            std::make_shared<Pl_RunLength>("run length decoder", counter_.get(), Pl_RunLength::a_decode);
        return decoder_.get();
    }

private:
    std::shared_ptr<Pipeline> counter_, decoder_;
};

void InstallDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name : {"/FlateDecode", "/Fl"})
            QPDF::registerStreamFilter(name, [] { return std::make_shared<CountingDecoder>(false); });
        for (const char* name : {"/LZWDecode", "/LZW"})
            QPDF::registerStreamFilter(name, [] { return std::make_shared<CountingDecoder>(true); });
        for (const char* name : {"/RunLengthDecode", "/RL"})
            QPDF::registerStreamFilter(name, [] { return std::make_shared<CountingRunLength>(); });
    });
}

// In place as the library loads, before any thread of the program reaches qpdf: the filter
// registry is qpdf's, shared by every thread, and is not changed while one of them reads it.
const bool kDecodersInstalled = (InstallDecoders(), true);

// A positive number from the [Component] section of the settings file; 0 when unset.
int ComponentSetting(const wchar_t* name) {
    const char* named = std::getenv("VEMRA_COMPONENT_CONFIG");
    std::wstring file = named != nullptr && *named != 0 ? platform::Utf8ToWide(named)
                                                        : platform::GetProgramDir() + L"/Config.ini";
    return std::max(0, platform::GetPrivateProfileIntW(L"Component", name, 0, file));
}

std::uint64_t ConfiguredLimitMB() {
    int mb = ComponentSetting(L"DecodeLimitMB");
    return mb > 0 ? static_cast<std::uint64_t>(mb) : kDefaultDecodeLimitMB;
}

}  // namespace

bool DecodeBudget::Spend(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ > limit_) exceeded_ = true;
    return !exceeded_ && !PastDeadline();
}

DecodeScope::DecodeScope(DecodeBudget* budget) : previous_(tCurrent) {
    InstallDecoders();
    tCurrent = budget;
}

DecodeScope::~DecodeScope() { tCurrent = previous_; }

bool CurrentJobPastDeadline() { return tCurrent != nullptr && tCurrent->PastDeadline(); }

std::uint64_t DecodeLimitFor(std::uint64_t fileBytes) {
    return std::max(ConfiguredLimitMB() << 20, fileBytes * kDecodeLimitPerFileByte);
}

std::chrono::seconds PreviewTimeLimit() {
    int seconds = ComponentSetting(L"PreviewSeconds");
    return std::chrono::seconds(seconds > 0 ? seconds : kDefaultPreviewSeconds);
}

}  // namespace vemra_component
