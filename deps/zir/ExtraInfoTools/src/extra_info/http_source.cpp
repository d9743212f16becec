/*
 * Reads a remote file through libcurl, with a fresh handle for each request. GetSize asks for the
 * headers alone; Read asks for one byte range and lets two callbacks fill a Sink on its stack
 * while the transfer runs. The callbacks record why they stopped, and Read then combines those
 * flags with libcurl's code and the HTTP status to pick its result.
 */
#include <curl/curl.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "extra_info/io_source.h"

namespace extra_info {
namespace {

// Runs before the first handle is made, and once per process even when threads race to it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Options every request shares: time-outs, no signals, TLS peers verified,
// only http and https.
void SetCommonOptions(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, HttpSource::kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, HttpSource::kTransferTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
}

struct Sink {
  CURL* curl = nullptr;
  uint8_t* buffer = nullptr;
  int64_t wanted = 0;
  int64_t received = 0;
  bool accept_whole_file = false;  // a 200 answer is fine for a read from 0
  bool overflow = false;  // a 206 answer longer than the range
  bool enough = false;    // a whole-file answer cut once the bytes were in
  bool rejected = false;  // an answer of the wrong status, not read
  long status = 0;
  int64_t range_first = -1;  // from the answer's Content-Range, -1 when none
  int64_t range_last = -1;
};

// Notes the byte range a partial answer says it carries.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // The header data is not null-terminated, so it is copied before the string functions see it.
  // Header names are compared without regard to case, as HTTP requires.
  const std::string line(data, bytes);
  constexpr char kName[] = "content-range:";
  if (line.size() > sizeof(kName) - 1 &&
      strncasecmp(line.c_str(), kName, sizeof(kName) - 1) == 0) {
    long long first = -1, last = -1;
    if (std::sscanf(line.c_str() + sizeof(kName) - 1, " bytes %lld-%lld", &first, &last) == 2) {
      sink->range_first = first;
      sink->range_last = last;
    } else {
      // No valid offset equals -2, so Read refuses a 206 answer with such a header, whereas -1
      // lets one without the header pass.
      sink->range_first = sink->range_last = -2;  // present but unreadable
    }
  }
  return bytes;
}

bool StatusAcceptable(long status, bool accept_whole_file) {
  return status == 206 || (status == 200 && accept_whole_file);
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &sink->status);
  if (!StatusAcceptable(sink->status, sink->accept_whole_file)) {
    sink->rejected = true;  // an error page or the whole file from elsewhere: stop
    return 0;
  }
  // With 100 bytes wanted and 90 received, a chunk of 20 yields 10 bytes; the rest marks a 206 as
  // overflow and a 200 as enough.
  const int64_t room = sink->wanted - sink->received;
  const int64_t take = static_cast<int64_t>(bytes) < room ? static_cast<int64_t>(bytes) : room;
  if (take > 0) std::memcpy(sink->buffer + sink->received, data, static_cast<size_t>(take));
  sink->received += take;
  if (static_cast<int64_t>(bytes) > take) {
    if (sink->status == 206) {
      sink->overflow = true;
    } else {
      sink->enough = true;
    }
    // Returning less than was handed over makes libcurl stop with CURLE_WRITE_ERROR.
    return 0;  // end the transfer
  }
  return bytes;
}

// Without a write callback libcurl would print any body to stdout.
size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int HttpSource::GetSize(int64_t* size) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  SetCommonOptions(curl, url_);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropBody);
  CURLcode rc = curl_easy_perform(curl);
  int result = 0;
  if (rc != CURLE_OK) {
    result = rc;
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    // Redirects are not followed, so a 3xx answer is also returned as its status.
    if (status < 200 || status > 299) {
      result = static_cast<int>(status);
    } else if ((rc = curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length)) != CURLE_OK) {
      result = rc;
    } else if (length < 0) {
      result = -1;  // the server states no length
    } else {
      *size = static_cast<int64_t>(length);
    }
  }
  curl_easy_cleanup(curl);
  return result;
}

int HttpSource::Read(uint8_t* buffer, int32_t size, int64_t offset) {
  if (size < 0 || offset < 0) return -1;
  if (size == 0) return 0;
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  SetCommonOptions(curl, url_);

  // The last byte of a range is inclusive: 50 bytes from offset 100 are bytes=100-149.
  const std::string range = "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1);
  // libcurl does not copy this list, so it may be freed only after the transfer.
  curl_slist* headers = curl_slist_append(nullptr, range.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  Sink sink;
  sink.curl = curl;
  sink.buffer = buffer;
  sink.wanted = size;
  sink.accept_whole_file = offset == 0;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Checked before rc, since the abort in WriteBody would otherwise show as a mere write error and
  // hide the HTTP status.
  if (sink.rejected) return static_cast<int>(sink.status);
  // A write error is expected when a 200 answer was cut on purpose; an overflowing 206 stays an
  // error.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.enough)) return static_cast<int>(rc);
  // An answer without a body never reaches WriteBody, so its status is tested here.
  if (!StatusAcceptable(status, sink.accept_whole_file)) return status != 0 ? static_cast<int>(status) : -1;
  if (sink.received != sink.wanted) return CURLE_PARTIAL_FILE;  // a body shorter than the range
  // A partial answer that names another range holds other bytes.
  if (status == 206 && sink.range_first != -1 &&
      (sink.range_first != offset || sink.range_last != offset + size - 1)) {
    return CURLE_RANGE_ERROR;
  }
  return 0;
}

}  // namespace extra_info
