#include "http_transfer.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "response_head.hpp"

namespace ks::client {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// No exception may cross libcurl's C frames: a failure returns 0, which ends
// the transfer with a write error.
size_t collect_body(char* data, size_t size, size_t count, void* target) noexcept {
    return static_cast<ReceivedBody*>(target)->append(std::string_view(data, size * count)) ? size * count : 0;
}

// Also ends the transfer at the close of an error answer's head: its body is
// never read, however large or slow it is.
size_t collect_head(char* data, size_t size, size_t count, void* target) noexcept {
    auto* head = static_cast<ResponseHead*>(target);
    try {
        head->add_line(std::string_view(data, size * count));
    } catch (...) {
        return 0;
    }
    return head->complete() && is_error_status(head->status()) ? 0 : size * count;
}

// Lines that switch off libcurl's own additions: "Expect: 100-continue" on
// larger bodies (a second round trip, and a wait on servers that ignore it),
// and a form Content-Type on POST when the caller's map has none. Lines with
// an empty value are never sent themselves.
constexpr const char* kSuppressed[] = {"Expect:", "Content-Type:"};

void append(Slist& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) throw TransferError(TransferError::Kind::Transport, "out of memory for request headers");
    (void)list.release();
    list.reset(grown);
}

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK) throw TransferError(TransferError::Kind::Transport, curl_easy_strerror(rc));
}

// The peer's certificate chain and its host name are always checked; only
// what they are checked against follows the request.
void set_trust(CURL* easy, const TrustLocations& trust) {
    set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.ca_file) set(easy, CURLOPT_CAINFO, trust.ca_file->empty() ? nullptr : trust.ca_file->c_str());
    if (trust.ca_dir) set(easy, CURLOPT_CAPATH, trust.ca_dir->c_str());
}

void check(CURLMcode rc) {
    if (rc != CURLM_OK) throw TransferError(TransferError::Kind::Transport, curl_multi_strerror(rc));
}

// Keeps the handle in the multi stack only as long as the transfer runs.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { check(curl_multi_add_handle(multi, easy)); }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

// Runs the transfer to its end, waking at least every kStopCheckIntervalMs
// (libcurl's own loop may sleep a whole second) so that `should_stop` is
// asked on time even while the server is silent.
CURLcode perform(CURL* easy, const StopCheck& should_stop) {
    Multi multi(curl_multi_init());
    if (!multi) throw TransferError(TransferError::Kind::Transport, "libcurl could not start a transfer");
    const Attached attached(multi.get(), easy);
    const auto interval = std::chrono::milliseconds(kStopCheckIntervalMs);
    auto last_check = std::chrono::steady_clock::now();
    for (;;) {
        int running = 0;
        check(curl_multi_perform(multi.get(), &running));
        if (running == 0) break;
        if (should_stop) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_check >= interval) {
                if (should_stop()) throw TransferError(TransferError::Kind::Stopped, "the transfer was stopped");
                last_check = now;
            }
        }
        check(curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kStopCheckIntervalMs), nullptr));
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    }
    throw TransferError(TransferError::Kind::Transport, "libcurl ended the transfer without a result");
}

}  // namespace

void init_http_client() {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        throw HttpClientUnavailable(std::string("libcurl could not be initialised: ") + curl_easy_strerror(rc));
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) {
        throw HttpClientUnavailable("libcurl was built without TLS support");
    }
}

HttpResponse send(const HttpRequest& request, const StopCheck& should_stop) {
    // Everything the handle points at is declared first, so that it outlives
    // the handle's clean-up.
    Slist headers;
    for (const auto& line : request.headers) append(headers, line.c_str());
    for (const char* line : kSuppressed) append(headers, line);
    HttpResponse response;
    ResponseHead head;
    char error[CURL_ERROR_SIZE] = {};

    Easy easy(curl_easy_init());
    if (!easy) throw TransferError(TransferError::Kind::Transport, "libcurl could not start a transfer");
    CURL* h = easy.get();

    set(h, CURLOPT_URL, request.url.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM for name look-ups: callers may be threads
    set(h, CURLOPT_ERRORBUFFER, error);
    set(h, CURLOPT_HTTPHEADER, headers.get());
    set(h, CURLOPT_WRITEFUNCTION, collect_body);
    set(h, CURLOPT_WRITEDATA, &response.body);
    set(h, CURLOPT_HEADERFUNCTION, collect_head);
    set(h, CURLOPT_HEADERDATA, &head);
    // A proxy's answer to CONNECT is no answer of the service's.
    set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(h, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    set_trust(h, request.trust);
    if (request.method == "POST") {
        // libcurl reads the body from the request itself, which outlives the transfer.
        const char* data = request.body ? request.body->data() : "";
        const size_t size = request.body ? request.body->size() : 0;
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        set(h, CURLOPT_POSTFIELDS, data);
    } else {
        set(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = perform(h, should_stop);
    if (is_error_status(head.status())) {
        response.status = head.status();
    } else if (rc != CURLE_OK) {
        const std::string reason = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        throw TransferError(rc == CURLE_OPERATION_TIMEDOUT ? TransferError::Kind::Timeout
                                                           : TransferError::Kind::Transport,
                            reason);
    } else {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    }
    response.reason = head.reason();
    response.header_fields = head.fields();
    return response;
}

}  // namespace ks::client
