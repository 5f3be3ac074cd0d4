// The ONU upgrade driver: fetches the image, then sends it to each selected
// ONU (transfer phase: write request, blocks, end of download, activation),
// waits for the CTC ONUs to restart with it and commits it (commit phase).
#include "onu/core/upgrade.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "olt/olt_db.h"
#include "onu/core/oam_frame.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "platform/host/tftp.h"
#include "system/flash.h"
#include "system/syslog.h"

namespace {

// Tag used in every log line of the upgrade.
constexpr char kName[] = "qelOnuUpdate";
// Only slot 0 is ever walked.
constexpr int kSlotNum = 1;

// The unit fetches with "/sbin/tftp SERVER get FILE /var/tmp/onuImage" in a
// 100-byte buffer; server and file name must fit it.
constexpr std::size_t kFetchFixedText =
    sizeof "/sbin/tftp  get  " - 1 + sizeof "/var/tmp/onuImage" - 1;
// 100 bytes less the terminator. The fixed text is 17 + 17 = 34 characters, so server and file
// together may take 65, for example an 8-character server address and a file name of up to 57.
constexpr std::size_t kFetchTextMax = 100 - 1;

// Attempts and waits (seconds).
constexpr int kWriteTries = 3, kBlockTries = 10, kEndTries = 6, kCommitTries = 3;
// After each refused activation there is a 1-second pause, including after the last attempt.
constexpr int kTkActivateTries = 11;
constexpr unsigned kEndRetryWait = 30, kCommitRetryWait = 2, kTkActivateRetryWait = 1;
// If the ONU never comes back, wait_restart pauses 20 + 19 × 5 = 115 seconds in all.
constexpr unsigned kSettleWait = 20, kOnlineCheckWait = 5, kAfterOnlineWait = 3;
constexpr int kOnlineChecks = 20;

void default_sleep(unsigned seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
// Atomic, so the hook can be swapped from another thread while a run is pausing.
std::atomic<OnuUpdateSleepFn> g_sleep{default_sleep};
void pause_for(unsigned seconds) { g_sleep.load()(seconds); }

// Runs never overlap: they share the image file and the console display.
std::mutex g_run_lock;

void console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Flushes after each write so the progress text shows up immediately.
void console(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

// A pon of ONU_PON_NUM marks "no ONU". The default values are that mark.
struct OnuPlace {
    std::uint8_t slot = 0, pon = ONU_PON_NUM, onu = ONU_PER_PON;  // none
    bool none() const { return pon == ONU_PON_NUM; }
};

// What one ONU's step came to.
enum class Outcome { Done, Failed, EndRun };

// State of one run. buf is the frame buffer that every request reuses. activated records the CTC
// ONUs that passed activation, and only those are committed.
struct Run {
    std::uint8_t slot = 0, pon = 0, onu = 0;
    const std::uint32_t* models = nullptr;
    const char* file = nullptr;
    std::uint32_t size = 0;
    std::uint8_t buf[ONU_UPDATE_BUF];
    bool activated[ONU_PON_NUM][ONU_PER_PON] = {};
    OnuPlace last;      // the ONU the transfer phase handled last
    OnuPlace last_ctc;  // the CTC ONU it handled last

    // Single-ONU mode needs both the PON and the ONU to be named. A named PON with every ONU still
    // walks the whole PON.
    bool single() const { return pon != ONU_UPDATE_ALL && onu != ONU_UPDATE_ALL; }
    // A null list, or a first entry of ONU_UPDATE_ANY_MODEL, lets every model pass. Otherwise
    // exactly ONU_UPDATE_MODELS entries are compared with the ONU's type.
    bool model_passes(std::uint8_t s, std::uint8_t p, std::uint8_t o) const {
        if (!models || models[0] == ONU_UPDATE_ANY_MODEL) return true;
        const std::uint32_t m = qelOnuTypeGet(s, p, o);
        for (int i = 0; i < ONU_UPDATE_MODELS; ++i)
            if (models[i] == m) return true;
        return false;
    }
};

bool args_valid(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const char* server,
                const char* file) {
    if (!server || !file || !*server || !*file) return false;
    // The slot is 0 or ALL. ALL slots also requires ALL PONs and ALL ONUs. A PON or ONU is 0-63 or
    // ALL.
    if (slot != 0 && slot != ONU_UPDATE_ALL) return false;
    if (slot == ONU_UPDATE_ALL && (pon != ONU_UPDATE_ALL || onu != ONU_UPDATE_ALL)) return false;
    if (pon > 63 && pon != ONU_UPDATE_ALL) return false;
    if (onu > 63 && onu != ONU_UPDATE_ALL) return false;
    // The texts become arguments of the TFTP client: plain ones only, and
    // a fetch that fits whole.
    const std::size_t s = std::strlen(server), f = std::strlen(file);
    return host_tftp_server_valid(server) && host_tftp_file_valid(file) &&
           kFetchFixedText + s + f <= kFetchTextMax;
}

// Only used for the debug log of the fetch command.
std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

static_assert(ONU_IMAGE_MIN == WEB_IMAGE_HEADER);

// Fetches the image and checks it; its size, or false after the log lines.
// The fetch stops at the largest image, so no larger file is ever kept.
bool fetch_image(const char* server, const char* file, std::uint32_t* size) {
    const std::string image = host_path(ONU_IMAGE_PATH);
    bool ok = host_mkdirs(host_path("/var/tmp"));
    // Nothing of an earlier run may pass for this one's image.
    ::unlink(image.c_str());
    int fetched = -1;
    if (ok) {
        const auto argv = host_tftp_get_argv(server, file, image);
        qelSyslog(7, "(%s) %s\r\n", kName, joined(argv).c_str());
        fetched = host_tftp_run_capped(argv, ONU_IMAGE_MAX);
        ok = fetched == 0;
    }
    // A result of 128 + SIGXFSZ is logged as the size cap having stopped the fetch. The run still
    // fails, through ok.
    if (fetched == 128 + SIGXFSZ)
        qelSyslog(5, "(%s) onuImage is larger than %u bytes, fetch stopped...\r\n", kName,
                  unsigned(ONU_IMAGE_MAX));
    struct stat st {};
    // The checks short-circuit, so st is only read after stat has succeeded, and the size cap is
    // checked again on the file itself.
    ok = ok && qelSysFileCheck(ONU_IMAGE_PATH, IMAGE_ANY) == 0 && ::stat(image.c_str(), &st) == 0 &&
         st.st_size <= off_t(ONU_IMAGE_MAX);
    if (!ok) {
        qelSyslog(5, "(%s) Reading onuImage error...", kName);
        return false;
    }
    // A file that passes the check but is shorter than ONU_IMAGE_MIN bytes is still refused.
    if (st.st_size < off_t(ONU_IMAGE_MIN)) {
        qelSyslog(5, "(%s) onuImage of %u bytes is shorter than an image header (%u bytes)...\r\n",
                  kName, unsigned(st.st_size), unsigned(ONU_IMAGE_MIN));
        return false;
    }
    *size = std::uint32_t(st.st_size);
    return true;
}

// Reads up to one block; -1 on a read error.
long read_piece(int fd, std::uint8_t* to) {
    std::size_t got = 0;
    while (got < ONU_UPDATE_BLOCK) {
        const ssize_t n = ::read(fd, to + got, ONU_UPDATE_BLOCK - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return long(got);
}

// Runs `each` on the selected ONUs in order, with the slot, single-ONU and
// PON steps of both phases; ONU_RSP_OK when the phase went through.
template <class Each>
std::uint8_t for_selected(Run& run, Each each) {
    // In the ALL modes, missing slots, PONs whose header fails, offline ONUs and ONUs of other
    // models are skipped. For a named target, each of these ends the phase with an error.
    for (std::uint8_t slot = 0; slot < kSlotNum; ++slot) {
        if (run.slot != ONU_UPDATE_ALL && run.slot != slot) continue;
        if (!qelSlotStateGet(slot)) {
            if (run.slot == ONU_UPDATE_ALL) continue;
            qelSyslog(7, "(%s) slot-%d is not exist...", kName, slot + 1);
            return ONU_RSP_ERROR;
        }
        if (run.single() && !qelOnuStateGet(slot, run.pon, run.onu)) {
            qelSyslog(7, "(%s) slot-%d olt-%d onu-%d is not exist...", kName, slot + 1, run.pon + 1,
                      run.onu + 1);
            return ONU_RSP_ERROR;
        }
        for (int pon = 0; pon < ONU_PON_NUM; ++pon) {
            if (run.pon != ONU_UPDATE_ALL && run.pon != pon) continue;
            std::memset(run.buf, 0, sizeof run.buf);
            // The device is slot*2 + pon/4 and the port is pon&3; for example, PON 5 of slot 0
            // becomes device 1, port 1. The header is rebuilt into buf for each PON.
            if (epon_build_ctc_oam_header(std::uint16_t(slot * 2 + pon / 4), pon & 3, OAM_OP_SWDL,
                                          run.buf) != 0) {
                qelSyslog(5, "(%s) Building packet err, update slot-%d oltId-%d ONU error...",
                          kName, slot + 1, pon + 1);
                if (run.pon == ONU_UPDATE_ALL) continue;
                return ONU_RSP_ERROR;
            }
            for (int onu = 0; onu < ONU_PER_PON; ++onu) {
                if (run.onu != ONU_UPDATE_ALL && run.onu != onu) continue;
                const auto p = std::uint8_t(pon), o = std::uint8_t(onu);
                // In single mode the state was checked above and the model filter does not apply.
                if (!run.single() && (!qelOnuStateGet(slot, p, o) || !run.model_passes(slot, p, o)))
                    continue;
                const Outcome out = each(OnuPlace{slot, p, o});
                // EndRun stops the phase in every mode. Failed stops it only in single mode;
                // across many ONUs the walk goes on to the next one.
                if (out == Outcome::EndRun || (out == Outcome::Failed && run.single()))
                    return ONU_RSP_ERROR;
                if (run.single()) return ONU_RSP_OK;
            }
        }
    }
    return ONU_RSP_OK;
}

// The ONU's first LLID while it is online, else LLID_NONE after the log line.
std::uint16_t online_llid(const OnuPlace& at) {
    const std::uint16_t llid = qelGetLlidByOnuId(at.slot, at.pon, at.onu);
    // An index of 255 means the chip knows no such LLID on the port.
    if (qelGetLlidIndex(std::uint16_t(at.slot * 2 + at.pon / 4), at.pon & 3, llid) != 255)
        return llid;
    qelSyslog(7, "onu(%d-%d-%d) (%s) llid-%d is not exist ...", at.slot + 1, at.pon + 1, at.onu + 1,
              kName, llid);
    return LLID_NONE;
}

void log_onu(int level, const char* what, const OnuPlace& at) {
    qelSyslog(level, "(%s) onu-%d-%d-%d %s", kName, at.slot + 1, at.pon + 1, at.onu + 1, what);
}

// Write request, blocks, end of download and activation of one ONU.
Outcome transfer(Run& run, const OnuPlace& at) {
    const std::uint8_t s = at.slot, p = at.pon, o = at.onu;
    // Recorded before any check, so an ONU that fails still counts as handled. The same holds for
    // last_ctc below.
    run.last = at;
    qelOnuOpStateSet(s, p, o, 0);
    auto fail = [&](const char* what = nullptr) {
        console("err\r\n");
        qelOnuOpStateSet(s, p, o, 1);
        if (what) log_onu(7, what, at);
        return Outcome::Failed;
    };
    // The ONU takes the Teknovus path when qelOnuTkSupport returns 0.
    const bool tk = qelOnuTkSupport(s, p, o) == 0;
    if (tk) {
        qelOnuOamOuiSet(run.buf, OAM_OUI_TK);
    } else {
        qelOnuOamOuiSet(run.buf, OAM_OUI_CTC);
        run.buf[OAM_OFF_OPCODE] = OAM_OP_SWDL;
        run.last_ctc = at;
    }
    console("\r\n upgrading onu(%d-%d-%d)...", s + 1, p + 1, o + 1);
    const std::uint16_t llid = online_llid(at);
    if (llid == LLID_NONE) return fail();

    std::uint8_t rc = ONU_RSP_ERROR;
    // Up to 3 write requests, sent back to back with no pause.
    for (int i = 0; i < kWriteTries && rc != ONU_RSP_OK; ++i)
        rc = tk ? qelOnuTkSendUpdateRequest(s, p, o, llid, run.buf)
                : qelOnuSendUpdateRequest(s, p, o, llid, run.buf, run.file);
    if (rc != ONU_RSP_OK) return fail();

    const int fd = ::open(host_path(ONU_IMAGE_PATH).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qelOnuOpStateSet(s, p, o, 1);
        log_onu(5, "can not open file ...", at);
        return Outcome::EndRun;
    }
    // The two protocols put the data at different offsets of buf. The headers stay in front of it.
    std::uint8_t* data = run.buf + (tk ? TK_FILE_OFF_DATA : SWDL_OFF_DATA);
    std::uint32_t sent = 0;
    std::uint8_t width = 0;
    // Teknovus blocks count from 0, CTC blocks from 1.
    for (std::uint16_t block = tk ? 0 : 1;; ++block) {
        const long n = read_piece(fd, data);
        if (n < 0) {
            ::close(fd);
            qelOnuOpStateSet(s, p, o, 1);
            log_onu(5, "can not open file ...", at);
            return Outcome::EndRun;
        }
        sent += std::uint32_t(n);
        qelOnuUpdateProgress(sent, run.size, &width);
        std::uint16_t len;
        if (tk) {
            run.buf[OAM_OFF_OPCODE] = TK_FILE_DATA;
            put_be16(run.buf + TK_FILE_OFF_BLOCK, block);
            put_be16(run.buf + TK_FILE_OFF_LENGTH, std::uint16_t(n));
            len = TK_FILE_DATA_LEN;
        } else {
            // The CTC length field counts the data plus SWDL_DATA_HEAD.
            put_be16(run.buf + SWDL_OFF_LENGTH, std::uint16_t(n + SWDL_DATA_HEAD));
            put_be16(run.buf + SWDL_OFF_OPCODE, SWDL_DATA);
            put_be16(run.buf + SWDL_OFF_BODY, block);
            len = std::uint16_t(SWDL_OFF_DATA + n);
        }
        rc = ONU_RSP_ERROR;
        for (int i = 0; i < kBlockTries && rc != ONU_RSP_OK; ++i)
            rc = tk ? qelOnuTkUpdateTransferContext(s, p, o, llid, run.buf, block, len)
                    : qelOnuUpdateTransferContext(s, p, o, llid, run.buf, block, len);
        if (rc != ONU_RSP_OK) {
            qelSyslog(7, "(%s) onu-%d-%d-%d transfer file bock-%d timeout...", kName, s + 1, p + 1,
                      o + 1, block);
            ::close(fd);
            return fail();
        }
        // Only a short block ends the loop. For an image of exactly two full blocks, CTC sends
        // blocks 1 and 2 and then an empty block 3.
        if (n < ONU_UPDATE_BLOCK) break;
    }
    ::close(fd);

    if (tk) {
        // The acknowledgement that activates: a refused one is a failure.
        rc = ONU_RSP_ERROR;
        for (int i = 0; i < kTkActivateTries && rc != ONU_RSP_OK; ++i)
            if ((rc = qelOnuTkUpdateActivateRequest(s, p, o, llid, run.buf)) != ONU_RSP_OK)
                pause_for(kTkActivateRetryWait);
        if (rc != ONU_RSP_OK) return fail("send acticate request err...");
        console(".OK\r\n");
        qelOnuOpStateSet(s, p, o, 1);
        return Outcome::Done;
    }
    rc = ONU_RSP_ERROR;
    // Up to 6 end requests with 30 seconds after each failure, at most 180 seconds.
    for (int i = 0; i < kEndTries && rc != ONU_RSP_OK; ++i)
        if ((rc = qelOnuUpdateEndRequest(s, p, o, llid, run.buf, sent)) != ONU_RSP_OK)
            pause_for(kEndRetryWait);
    if (rc != ONU_RSP_OK) return fail("send END-request timeout...");
    if (qelOnuUpdateActivateRequest(s, p, o, llid, run.buf) != ONU_RSP_OK)
        return fail("send acticate request err...");
    console(".OK\r\n");
    // Only CTC ONUs reach this point, so only they are committed later.
    run.activated[p][o] = true;
    qelOnuOpStateSet(s, p, o, 1);
    return Outcome::Done;
}

Outcome commit(Run& run, const OnuPlace& at) {
    // Teknovus ONUs and CTC ONUs that failed activation return Failed here. Across many ONUs that
    // just moves the walk on.
    if (!run.activated[at.pon][at.onu]) return Outcome::Failed;
    const std::uint16_t llid = online_llid(at);
    if (llid == LLID_NONE) return Outcome::Failed;
    // Up to 3 commit requests, with a 2-second pause after each failure.
    for (int i = 0; i < kCommitTries; ++i) {
        if (qelOnuUpdateCommitRequest(at.slot, at.pon, at.onu, llid, run.buf) == ONU_RSP_OK)
            return Outcome::Done;
        pause_for(kCommitRetryWait);
    }
    log_onu(7, "send commit-request err...", at);
    return Outcome::Failed;
}

// Gives the last CTC ONU handled time to restart with its new image.
void wait_restart(const OnuPlace& at) {
    console("  Please wait a minute to finish the work...");
    pause_for(kSettleWait);
    for (int i = 0; i < kOnlineChecks; ++i) {
        if (qelOnuStateGet(at.slot, at.pon, at.onu)) {
            pause_for(kAfterOnlineWait);
            return;
        }
        // No pause follows the last check.
        if (i + 1 < kOnlineChecks) pause_for(kOnlineCheckWait);
    }
}

std::uint8_t update(Run& run) {
    // A phase error returns before any commit. Failed ONUs in the ALL modes do not count as a
    // phase error.
    std::uint8_t rc = for_selected(run, [&](const OnuPlace& at) { return transfer(run, at); });
    if (rc != ONU_RSP_OK) return rc;
    if (run.last.none()) {
        console("  No ONU was updated, ");
    } else if (!run.last_ctc.none()) {
        // Teknovus ONUs need no commit; the CTC ONUs of the run do, also
        // when a Teknovus ONU came last.
        wait_restart(run.last_ctc);
        // The commit walk selects ONUs again, so an ONU that is offline by now is skipped in the
        // ALL modes.
        rc = for_selected(run, [&](const OnuPlace& at) { return commit(run, at); });
        if (rc != ONU_RSP_OK) return rc;
    }
    console("\r\nAll done.\r\n");
    return ONU_RSP_OK;
}

}  // namespace

// A null hook puts the real sleep back.
void qelOnuUpdateSleepHookSet(OnuUpdateSleepFn fn) { g_sleep = fn ? fn : default_sleep; }

// The percentage is computed in 64 bits, so 3,000,000,000 × 100 does not overflow. Each call first
// erases the previous text with `*width` backspace-space-backspace triples: after "25%" (width 3),
// three are printed before "50%". A size of 0 prints the raw byte count.
void qelOnuUpdateProgress(std::uint32_t sent, std::uint32_t size, std::uint8_t* width) {
    char text[16];
    if (size)
        std::snprintf(text, sizeof text, "%u%%", unsigned(std::uint64_t(sent) * 100 / size));
    else
        std::snprintf(text, sizeof text, "%u", sent);
    std::string out;
    for (std::uint8_t i = width ? *width : 0; i > 0; --i) out += "\b \b";
    out += text;
    console("%s", out.c_str());
    if (width) *width = std::uint8_t(std::strlen(text));
}

std::uint8_t qelOnuUpdate(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, const char* server,
                          const std::uint32_t* models, const char* file) {
    if (!args_valid(slot, pon, onu, server, file)) return ONU_RSP_BAD_VALUE;
    // A second caller gets ONU_RSP_BUSY at once instead of waiting behind a running upgrade.
    std::unique_lock lock(g_run_lock, std::try_to_lock);
    if (!lock.owns_lock()) return ONU_RSP_BUSY;
    Run run;
    run.slot = slot;
    run.pon = pon;
    run.onu = onu;
    run.models = models;
    run.file = file;
    if (!fetch_image(server, file, &run.size)) {
        ::unlink(host_path(ONU_IMAGE_PATH).c_str());
        return ONU_RSP_ERROR;
    }
    const std::uint8_t rc = update(run);
    ::unlink(host_path(ONU_IMAGE_PATH).c_str());
    return rc;
}
