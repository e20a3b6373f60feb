// The conversion tasks (type 5, the conversion pool) that turn a chosen document into a PDF:
// CTransToPDFTask converts plain text and the author's cover image locally through the component
// library; CUploadFile converts images and Office documents through the conversion web API
// (upload, job, status polls, download).
//
// Both write the PDF into "<cache>/PDF/" under a name made from the source's title (unless the
// creator of CTransToPDFTask gives a path) and report once, at the end, on the pool's worker:
// OnTaskEnd(task, result, address of the task's output path (std::wstring*), mode). The mode goes
// as the extra value itself, since a pointer does not fit into it here. Results: 0 the PDF is at
// the output path; -3 cancelled; the others as GetTaskErrorText words them (see each task).
// An earlier file at the output path is deleted before the conversion starts, so a failed
// conversion leaves no PDF there.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "service/http_client.h"
#include "task/task.h"

// The default output path of a conversion: "<cache>/PDF/<title>.pdf" for a title of at most 100
// characters, else the first 40 characters followed by the 32 upper-case hex digits of the MD5 of
// the whole title's UTF-16LE bytes. Creates the folder.
std::wstring DefaultPdfOutputPath(const std::wstring& sourcePath);

// The MD5 of the bytes as 32 upper-case hex digits into *out (emptied first). 0 on success.
int CryptMd5Hex(const void* bytes, std::size_t count, std::wstring* out);

class CTransToPDFTask : public CTask {
public:
    // mode: kConvertImage (the source is one image) or kConvertText (a text file in UTF-8, UTF-16
    // with its mark, or GBK). An empty output path chooses the default name.
    CTransToPDFTask(std::wstring sourcePath, std::wstring outputPath, int mode, ITaskSink* sink);

    // Results: 0; -3; -1 no component gateway or an unknown mode; 1 a text source that cannot be
    // read; otherwise the component's code (100: no conversion interface).
    int Run() override;
    void ReportCancelledEnd() override;

    const std::wstring& GetOutputPath() const { return outputPath_; }

private:
    std::wstring sourcePath_;
    std::wstring outputPath_;
    int mode_;
};

// How the conversion job is watched: the pause between status polls and how long a job may take
// before the task gives up with -11. Tests shorten both.
struct ConversionTimings {
    std::chrono::milliseconds pollInterval{1000};
    std::chrono::milliseconds jobTimeLimit{std::chrono::minutes(10)};
};
ConversionTimings GetConversionTimings();
void SetConversionTimings(const ConversionTimings& timings);

class CUploadFile : public CTask, public ILibCurlSink {
public:
    // mode: kConvertImage, kConvertPowerPoint, kConvertWord or kConvertExcel. The output path
    // given here is not used: Run always takes the default name.
    CUploadFile(std::wstring sourcePath, std::wstring outputPath, int mode, ITaskSink* sink);

    // Results: 0; -3 cancelled (also during a transfer); -5 upload failed in transport; -6 the
    // API refused the upload; -12 the API's size rule; -7 the job request failed in transport;
    // -8 the API refused the job, or it finished without a usable state value; -9 a status poll
    // failed in transport; -11 the job did not finish in time; -10 both downloads failed;
    // kResultDiskFull or kResultWriteFailed (app/task_error_text.h) when the PDF could not be
    // written to its folder; any other value is the job's final state value (2: no converter for
    // the type).
    int Run() override;
    void ReportCancelledEnd() override;

    // Stops the running transfer when the task has been cancelled.
    int OnProgress(CHttpClient* client, void* userData, double total, double done) override;

    const std::wstring& GetOutputPath() const { return outputPath_; }

private:
    int Convert();
    // Waits for the job; 0 with the final state value in *value, or a result code.
    int WaitForJob(CHttpClient& client, const std::string& jobId, int* value);
    int Download(const std::string& docId, const std::string& docKey);
    // Tells the service to stop a job the task no longer waits for (best effort, a few seconds).
    void AbandonJob(const std::string& jobId);
    // Sleeps for the duration in short slices; false when the task was cancelled meanwhile.
    bool PauseUnlessCancelled(std::chrono::milliseconds duration);

    std::wstring sourcePath_;
    std::wstring outputPath_;
    int mode_;
};
