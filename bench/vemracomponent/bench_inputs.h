// The documents the protection benchmark runs on, generated on the spot.
#pragma once

#include <string>

namespace bench {

// (a) `pages` pages, each showing a noisy JPEG of about `kilobytesPerPage` KB (data no filter
// shrinks) plus a line of text: the "large scanned document".
bool WriteImageDocument(const std::string& path, int pages, int kilobytesPerPage);

// (b) `pages` pages of text, as a long reference manual made by a typesetter: a few hundred
// font objects (descriptors and width arrays) shared by chapters, link annotations on every page,
// a two-level outline with an entry per page, and everything but the page streams packed in
// object streams. Uses qpdf (found on PATH) to pack the objects and compress the streams;
// `scratch` is a file name it may use on the way.
bool WriteManualDocument(const std::string& path, const std::string& scratch, int pages);

// (c) one page of text with a photo of about 100 KB.
bool WriteOnePageDocument(const std::string& path);

// (d) one page of about 400 KB of content: small words set one by one at every angle, as on a
// dense map or plan.
bool WriteDenseTextDocument(const std::string& path);

// Hostile documents of one page: (kind "content") its content stream, or (kind "objects") an
// object stream holding its font, inflates to `megabytes` MiB; (kind "kids") its page tree lists
// the page `megabytes` x 1,000 times.
bool WriteHostileDocument(const std::string& path, const std::string& kind, int megabytes);

}  // namespace bench
