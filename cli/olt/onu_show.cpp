// The ONU reports: online and refused ONU lists, where a MAC is bound, LLID
// states, and per ONU its capabilities, serial number and versions, optics,
// sleep control, management address, SNMP agent and description; the PON
// port's optics with each ONU's estimated receive power.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/olt_optics.h"
#include "onu/core/admit.h"
#include "onu/core/llid.h"
#include "onu/core/model_names.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "onu/core/tables.h"
#include "onu/ctc/ctc.h"
#include "onu/feature/feature.h"
#include "onu/vendor/tk.h"

namespace {

// The bind field of the ONU's flags, read with one atomic load and shifted down so it compares
// directly with the ONU_BIND_* values.
std::uint8_t bind_state(const OnuCfgEntry& e) {
    return std::uint8_t((e.flags.load() & ONU_FLAG_BIND_MASK) >> ONU_FLAG_BIND_SHIFT);
}

// Walks the link chain from firstLink and returns the first record holding an LLID; null when the
// chain is empty or every record has LLID_NONE.
const OnuLinkRecord* link_in_use(const OnuCfgEntry& e) {
    for (const OnuLinkRecord* l = e.firstLink; l; l = l->next)
        if (l->llid != LLID_NONE) return l;
    return nullptr;
}

// Packs MAC bytes 3-5 into one number so two link MACs can be subtracted; bytes 0-2 play no part.
std::uint32_t low24(const std::uint8_t* m) { return std::uint32_t(m[3]) << 16 | m[4] << 8 | m[5]; }

// Any byte other than 0x30, 0x21 and 0x20, zero included, is reported as "1.0".
const char* ctc_text(std::uint8_t v) {
    switch (v) {
    case 0x30: return "3.0";
    case 0x21: return "2.1";
    case 0x20: return "2.0";
    default: return "1.0";
    }
}

double dbm(std::uint16_t raw) { return raw == 0 ? 0.0 : 10.0 * std::log10(raw / 10000.0); }

#define MAC_FMT "%02x-%02x-%02x-%02x-%02x-%02x"
#define MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

bool printable(std::uint8_t c) { return std::isprint(c) != 0; }

}  // namespace

// ---------------------------------------------------------------- lists
int qelCliOnlineOnuFormat(CliSession* session, int pon) {
    // Precondition: pon is 1-based and in range, because onuCfg[pon - 1] is indexed unchecked;
    // qelCliOnlineOnuShow checks it before calling. The return value is the number of ONU rows
    // printed.
    int listed = 0;
    for (int onu = 0; onu < ONU_PER_PON; ++onu) {
        const OnuCfgEntry& e = onuCfg[pon - 1][onu];
        // Only ONUs bound online that also have at least one link holding an LLID get a row.
        if (bind_state(e) != ONU_BIND_ONLINE) continue;
        const OnuLinkRecord* l = link_in_use(e);
        if (!l) continue;
        // The header goes out just before the first row, so a PON with no listed ONU prints
        // nothing here.
        if (listed++ == 0) {
            qelCliTableRule(session, "");
            CLI_EXT_WriteStrLine(session,
                                 "  Port  ONU  MAC                Type        CTC  Dist(m)  Software-Ver");
            qelCliTableRule(session, " ");
        }
        // Four ports per device: pon 6 gives dev 1, port 1.
        const std::uint16_t dev = std::uint16_t((pon - 1) / 4), port = std::uint16_t((pon - 1) % 4);
        // One byte longer than swVer and zeroed, so a version that fills all of swVer still ends
        // in a terminator.
        char sw[sizeof e.swVer + 1] = {};
        std::memcpy(sw, e.swVer, sizeof e.swVer);
        qelCliPrintLine(session, "  %-4d  %-3d  " MAC_FMT "  %-10s  %-3s  %-7d  %-s", pon, onu + 1,
                        MAC_ARGS(l->mac), cliOnuTypeReport(e.modelId),
                        ctc_text(std::uint8_t(e.linkStatus.load() & ONU_LS_CTC_MASK)),
                        qelLlidDistGet(dev, port, l->llid), sw);
        // Further links holding an LLID get their own line, numbered by MAC distance from the
        // first link plus one: a first MAC ending 00-10 and this one ending 00-12 give link-3.
        for (const OnuLinkRecord* x = l->next; x; x = x->next)
            if (x->llid != LLID_NONE)
                qelCliPrintLine(session, "             " MAC_FMT "(link-%d)", MAC_ARGS(x->mac),
                                int(low24(x->mac) - low24(l->mac)) + 1);
    }
    return listed;
}

int qelCliOnlineOnuShow(CliSession* session, const char* ponText) {
    // A PON text out of range prints the bad-value response and returns what qelCliOnuRspPrint
    // returns.
    const int pon = qelCliPonText(ponText);
    if (pon < 1 || pon > ONU_PON_NUM) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE);
    const int listed = qelCliOnlineOnuFormat(session, pon);
    if (listed == 0) {
        CLI_EXT_WriteStr(session, "Info: There is no ONT available.\r\n");
    } else {
        qelCliTableRule(session, "");
        qelCliPrintLine(session, "  Total: %d online.", listed);
        // The description table appears only when at least one ONU has a non-empty description; an
        // ONU whose read fails is skipped.
        bool table = false;
        for (int onu = 0; onu < ONU_PER_PON; ++onu) {
            // 64 characters plus a terminator, zeroed so an empty reply reads as no description.
            char text[65] = {};
            if (qelOnuInfoGet(0, std::uint8_t(pon - 1), std::uint8_t(onu), text) != ONU_RSP_OK ||
                !text[0])
                continue;
            if (!table) {
                qelCliTableRule(session, "");
                CLI_EXT_WriteStrLine(session, "  Port  ONU  Description");
                qelCliTableRule(session, " ");
                table = true;
            }
            qelCliPrintLine(session, "  %-4d  %-3d  %s", pon, onu + 1, text);
        }
        if (table) qelCliTableRule(session, "");
    }
    CLI_EXT_WriteStrLine(session, "");
    return 0;
}

namespace {

// Prints one row per used refused-ONU entry of a 1-based PON and adds it to *total, which the
// caller zeroes once so counts accumulate across PONs; a PON out of range adds nothing.
void illegal_rows(CliSession* session, int pon, bool all, int* total) {
    if (pon < 1 || pon > ONU_PON_NUM) return;
    const std::uint16_t dev = std::uint16_t((pon - 1) / 4), port = std::uint16_t((pon - 1) % 4);
    for (int i = 0; i < ONU_PER_PON; ++i) {
        const IllegalOnuEntry& e = illegalOnuCfg[pon - 1][i];
        if (!e.used) continue;
        // The value in the LLID column is built from the PON and entry index, not read: pon 2,
        // entry 0 gives 0x1201.
        const unsigned code = 0x1000u + (unsigned(pon) << 8) + unsigned(i + 1);
        // `all` picks the tab-separated layout of the all-PON listing.
        qelCliPrintLine(session,
                        all ? "%d/%d    0x%-4x \t" MAC_FMT "\t%8s \t\t%d"
                            : "%d/%d    0x%-4x     " MAC_FMT "   %8s         %d",
                        1, pon, code, MAC_ARGS(e.mac), cliOnuTypeReport(e.modelId),
                        qelLlidDistGet(dev, port, e.llid));
        ++*total;
    }
}

}  // namespace

// The header and total print even for a PON out of range, which then reports a total of 0.
int qelCliIllLegalOnuInfoShow(CliSession* session, int pon) {
    CLI_EXT_WriteStrLine(session, "PON-ID    LLID    MAC Address        Type         Distance(M)");
    CLI_EXT_PrintString(session, "", 61, '-');
    CLI_EXT_WriteStrLine(session, "");
    int total = 0;
    illegal_rows(session, pon, false, &total);
    CLI_EXT_WriteStrLine(session, "");
    qelCliPrintLine(session, "Total: %d illegal ONUs registered", total);
    return 0;
}

int qelCliIllLegalOnuInfoShowAll(CliSession* session) {
    CLI_EXT_WriteStrLine(session, "PON-ID    LLID    MAC Address        Type         Distance(M)");
    CLI_EXT_PrintString(session, "", 61, '-');
    CLI_EXT_WriteStrLine(session, "");
    int total = 0;
    for (int pon = 1; pon <= ONU_PON_NUM; ++pon) illegal_rows(session, pon, true, &total);
    CLI_EXT_WriteStrLine(session, "");
    qelCliPrintLine(session, "Total: %d illegal ONUs registered", total);
    return 0;
}

int qelCliOnuFindByMac(CliSession* session, const std::uint8_t* mac) {
    static const std::uint8_t zero[6] = {};
    // Rejects a null pointer, any group address (low bit of the first byte set) and the all-zero
    // address.
    if (!mac || (mac[0] & 1) || std::memcmp(mac, zero, 6) == 0) {
        CLI_EXT_WriteStrLine(session, "ERROR: Bad mac address!");
        return 0;
    }
    bool found = false;
    // Searches every link record of every ONU that is not free, records without an LLID included,
    // and prints each match, so one MAC on several records prints several lines.
    for (int pon = 0; pon < ONU_PON_NUM; ++pon)
        for (int onu = 0; onu < ONU_PER_PON; ++onu) {
            const OnuCfgEntry& e = onuCfg[pon][onu];
            const std::uint8_t st = bind_state(e);
            if (st == ONU_BIND_FREE) continue;
            for (const OnuLinkRecord* l = e.firstLink; l; l = l->next)
                if (std::memcmp(l->mac, mac, 6) == 0) {
                    qelCliPrintLine(session, "  Found ONU(%d-%d-%d), state : %s.", 1, pon + 1,
                                    onu + 1, st == ONU_BIND_ONLINE ? "online" : "offline");
                    found = true;
                }
        }
    if (!found) CLI_EXT_WriteStrLine(session, "  Not Found!");
    CLI_EXT_WriteStrLine(session, "");
    return 0;
}

int qelCliOnuStateShow(CliSession* session, int pon) {
    // Nine names indexed by the driver's LLID state; any state of 9 or more prints "unknown".
    static const char* const kStates[] = {"init", "discovery", "versin", "versin handle", "auth",
                                          "auth handle", "info handle", "lost", "lost handle"};
    // A PON out of range prints nothing.
    if (pon < 1 || pon > ONU_PON_NUM) return 0;
    const std::uint16_t dev = std::uint16_t((pon - 1) / 4), port = std::uint16_t((pon - 1) % 4);
    for (int llid = 0; llid < ONU_PER_PON; ++llid) {
        // The ONU id kept in the LLID table's state, printed below as two hex bytes, high byte
        // first.
        const std::uint16_t id = std::uint16_t(llidCfg[pon - 1][llid].state.load() & LLID_ONU_MASK);
        const std::uint8_t st = epon_drv_llid_state_get(dev, port, std::uint16_t(llid));
        // The PON and LLID are printed 0-based here, unlike the 1-based numbers of the other
        // reports.
        qelCliPrintLine(session, "llid(%d-%d-%d) %02x%02x %s.", 0, pon - 1, llid, id >> 8,
                        id & 0xFF, st < 9 ? kStates[st] : "unknown");
    }
    return 0;
}

// ---------------------------------------------------------------- one ONU
int qelCliOnuCapShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    // qelCliReportOnu turns the PON text and ONU number into 0-based at.pon and at.onu; when it
    // returns false this function prints nothing more. The per-ONU reports below start the same
    // way.
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    OnuCapInfo cap{};
    // On a failed response qelCliOnuRspFailed takes over and the report stops.
    if (qelCliOnuRspFailed(session, qelOnuCapGet(0, p, o, &cap))) return 0;
    qelCliPrintLine(session, "GE port number       : %d", cap.geNum);
    qelCliPrintLine(session, "FE port number       : %d", cap.feNum);
    qelCliPrintLine(session, "POTS port number     : %d", cap.potsNum);
    qelCliPrintLine(session, "CATV                 : %s", cap.catvNum ? "support" : "not-support");
    qelCliPrintLine(session, "support backupBattery: %s", cap.battery ? "support" : "not-support");
    // Multi-LLID counts as supported only with two or more LLIDs.
    qelCliPrintLine(session, "support multiLlid    : %s",
                    cap.llidNum < 2 ? "not-support" : "support");
    return 0;
}

int qelCliOnuSnShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    OnuCapInfo sn{};
    if (qelCliOnuRspFailed(session, qelOnuSnGet(0, p, o, &sn))) return 0;
    OnuCfgEntry& e = onuCfg[p][o];
    static const std::uint8_t zero[4] = {};
    // An all-zero model id in the reply is replaced by the one stored in the ONU record.
    if (std::memcmp(sn.modelId, zero, 4) == 0) std::memcpy(sn.modelId, e.modelId, 4);
    const std::uint8_t* m = sn.modelId;
    // Shown as characters only when all four bytes are printable, otherwise in hex alone.
    if (printable(m[0]) && printable(m[1]) && printable(m[2]) && printable(m[3]))
        qelCliPrintLine(session, "onu model id    : %c%c%c%c(0x%02x%02x%02x%02x)", m[0], m[1], m[2],
                        m[3], m[0], m[1], m[2], m[3]);
    else
        qelCliPrintLine(session, "onu model id    : 0x%02x%02x%02x%02x", m[0], m[1], m[2], m[3]);
    const std::uint8_t* v = sn.vendorId;
    // The vendor id needs its first three bytes printable; a non-printable fourth byte shows as a
    // blank before the hex form.
    if (printable(v[0]) && printable(v[1]) && printable(v[2]))
        qelCliPrintLine(session, "onu vender id   : %c%c%c%c(0x%02x%02x%02x%02x)", v[0], v[1], v[2],
                        printable(v[3]) ? v[3] : ' ', v[0], v[1], v[2], v[3]);
    else
        qelCliPrintLine(session, "onu vender id   : 0x%02x%02x%02x%02x", v[0], v[1], v[2], v[3]);
    qelCliPrintLine(session, "onu base-MAC    : " MAC_FMT, MAC_ARGS(sn.baseMac));
    // ONUs without the vendor feature, or whose CTC firmware query returns 0, take their versions
    // from the serial-number reply; the others go down the vendor revision path below.
    if (!qelOnuFeatVendor(0, p, o) || qelOnuGetFwByCTC(0, p, o) == 0) {
        // Copies from the first non-zero byte up to the next zero byte, the field's end or max
        // characters, then terminates: {0, 0, 'A', '1', 0} gives "A1". The target needs max + 1
        // bytes.
        auto from_first = [](const std::uint8_t* b, std::size_t n, std::size_t max, char* to) {
            std::size_t i = 0;
            while (i < n && b[i] == 0) ++i;
            std::size_t k = 0;
            for (; i < n && k < max && b[i]; ++i) to[k++] = char(b[i]);
            to[k] = '\0';
        };
        char hw[sizeof sn.hwVer + 1], sw[16];
        from_first(sn.hwVer, sizeof sn.hwVer, sizeof sn.hwVer, hw);
        // The software text is capped at 15 characters so it fits sw with its terminator.
        from_first(sn.swVer, sizeof sn.swVer, 15, sw);
        qelCliPrintLine(session, "onu hardware Ver: %s", hw);
        // Also refreshes the ONU record's software version, the text qelCliOnlineOnuFormat prints.
        std::memset(e.swVer, 0, sizeof e.swVer);
        std::memcpy(e.swVer, sw, std::strlen(sw));
        qelCliPrintLine(session, "onu software Ver: %s", sw);
        return 0;
    }
    // A vendor-extension ONU: its revisions; the first failing read's text.
    std::uint8_t count = 0, fw[TK_FW_REV_MAX] = {};
    char hw[8] = {};
    std::uint8_t r = qelOnuTkFwRevGet(0, p, o, &count, fw);
    // The hardware revision is read only after the firmware read succeeded, so the first failure
    // is the one reported.
    if (r == ONU_RSP_OK) r = qelOnuTkHwRevGet(0, p, o, hw);
    if (qelCliOnuRspFailed(session, r)) return 0;
    qelCliPrintLine(session, "onu hardware Ver: %s", hw);
    std::string revisions;
    // The count is capped at TK_FW_REV_MAX; each byte prints in hex, the first after "V", the rest
    // after ".": {1, 2, 0x10} gives "V1.2.10".
    for (std::uint8_t i = 0; i < count && i < TK_FW_REV_MAX; ++i) {
        char piece[8];
        std::snprintf(piece, sizeof piece, i == 0 ? "V%x" : ".%x", fw[i]);
        revisions += piece;
    }
    qelCliPrintLine(session, "onu firmware Ver: %s", revisions.c_str());
    return 0;
}

int qelCliOnuOpticalShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    std::int16_t temp = 0;
    std::uint16_t volt = 0, bias = 0, tx = 0, rx = 0;
    if (qelCliOnuRspFailed(session,
                           qelOnuOpticalParameterGet(0, p, o, &temp, &volt, &bias, &tx, &rx)))
        return 0;
    // The MAC comes from the first link record even when it holds no LLID, and is all zero when
    // the ONU has no link record.
    const OnuLinkRecord* l = onuCfg[p][o].firstLink;
    static const std::uint8_t zero[6] = {};
    const std::uint8_t* mac = l ? l->mac : zero;
    qelCliPrintLine(session, "ONU_MAC: " MAC_FMT "\n", MAC_ARGS(mac));
    // Worked scalings: temp 6400 gives 25 C, volt 33000 gives 3.30 V, bias 10000 gives 20 mA; tx
    // and rx go through dbm().
    qelCliPrintLine(session, "ONU_OPM_DIAGNOSIS_RSP: temperature %3.0f C\n", temp / 256.0);
    qelCliPrintLine(session, "ONU_OPM_DIAGNOSIS_RSP: supply voltage %1.2f V\n", volt / 10000.0);
    qelCliPrintLine(session, "ONU_OPM_DIAGNOSIS_RSP: tx bias current %3.0f mA\n", bias / 500.0);
    qelCliPrintLine(session, "ONU_OPM_DIAGNOSIS_RSP: tx power %7.2f dBm\n", dbm(tx));
    qelCliPrintLine(session, "ONU_OPM_DIAGNOSIS_RSP: rx power %7.2f dBm\n", dbm(rx));
    return 0;
}

int qelCliAllOnuOpticalShow(CliSession* session, const char* ponText) {
    const int pon = qelCliPonText(ponText);
    // The comma expression prints the bad-value response but returns 0 whatever it returns.
    if (pon < 1 || pon > ONU_PON_NUM) return qelCliOnuRspPrint(session, ONU_RSP_BAD_VALUE), 0;
    qelCliTableRule(session, " ");
    CLI_EXT_WriteStrLine(session,
                         "  PON  ONU  MAC                Volt(V)  Twr(dBm)  Rwr(dBm)  Bias(mA)  Temp(C)");
    qelCliTableRule(session, " ");
    for (int onu = 0; onu < ONU_PER_PON; ++onu) {
        const auto p = std::uint8_t(pon - 1), o = std::uint8_t(onu);
        // ONUs for which qelOnuStateGet returns 0 get no row.
        if (!qelOnuStateGet(0, p, o)) continue;
        const OnuLinkRecord* l = onuCfg[p][o].firstLink;
        static const std::uint8_t zero[6] = {};
        const std::uint8_t* mac = l ? l->mac : zero;
        std::int16_t temp = 0;
        std::uint16_t volt = 0, bias = 0, tx = 0, rx = 0;
        // A failed optical read still prints the row, with the MAC and dashes for every value.
        if (qelOnuOpticalParameterGet(0, p, o, &temp, &volt, &bias, &tx, &rx) == ONU_RSP_OK)
            qelCliPrintLine(session,
                            "  %-3d  %-3d  " MAC_FMT "  %-7.2f  %-8.2f  %-8.2f  %-8.2f  %-7.2f",
                            pon, onu + 1, MAC_ARGS(mac), volt / 10000.0, dbm(tx), dbm(rx),
                            bias / 500.0, temp / 256.0);
        else
            qelCliPrintLine(session,
                            "  %-3d  %-3d  " MAC_FMT "  -        -        -         -        -",
                            pon, onu + 1, MAC_ARGS(mac));
    }
    qelCliTableRule(session, " ");
    return 0;
}

int qelCliOnuSleepControlShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    std::uint8_t flag = 0, mode = 0;
    std::uint32_t sleep = 0, wait = 0;
    if (qelCliOnuRspFailed(session, qelOnuSleepControlGet(0, p, o, &flag, &mode, &sleep, &wait)))
        return 0;
    // A zero flag ends the report with the leave message and no mode or durations.
    if (flag == 0) {
        CLI_EXT_WriteStrLine(session, "ONU has leave Sleep-Mode!");
        return 0;
    }
    // Only modes 1 and 2 have names; any other value prints "unknown".
    qelCliPrintLine(session, "ONU_SLEEPING_MODE    : %s",
                    mode == 1   ? "Tx mode only"
                    : mode == 2 ? "TRx mode"
                                : "unknown");
    // Both durations print as the raw TQ counts of the reply.
    qelCliPrintLine(session, "ONU_Wait_Duration    : %u(TQ)", wait);
    qelCliPrintLine(session, "ONU_Sleep_Duration   : %u(TQ)", sleep);
    return 0;
}

int qelCliOnuMngIpShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    std::uint32_t ip = 0, mask = 0, gw = 0;
    std::uint16_t cvlan = 0, svlan = 0;
    std::uint8_t prio = 0;
    if (qelCliOnuRspFailed(session,
                           qelOnuMngIpGet(0, p, o, &ip, &mask, &gw, &cvlan, &svlan, &prio)))
        return 0;
    // Prints the address most significant byte first, each byte as a decimal.
    auto dotted = [&](const char* label, std::uint32_t a) {
        qelCliPrintLine(session, "%s: %u.%u.%u.%u", label, a >> 24, (a >> 16) & 0xFF,
                        (a >> 8) & 0xFF, a & 0xFF);
    };
    dotted("ip       ", ip);
    dotted("netmask  ", mask);
    dotted("gateway  ", gw);
    qelCliPrintLine(session, "cVlan    : %d", cvlan);
    qelCliPrintLine(session, "sVlan    : %d", svlan);
    qelCliPrintLine(session, "priority : %d", prio);
    return 0;
}

int qelCliOnuMngSnmpConfigShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    std::uint8_t ver = 0;
    std::uint32_t host = 0;
    std::uint16_t trap = 0, agent = 0;
    // The last two outputs are passed null, so only the version, trap host and the two ports are
    // read.
    if (qelCliOnuRspFailed(session,
                           qelOnuMngSnmpGet(0, p, o, &ver, &host, &trap, &agent, nullptr, nullptr)))
        return 0;
    // Version 2 shows V2C; every other value shows V1.
    qelCliPrintLine(session, "Support SNMP Version    : %s", ver == 2 ? "V2C" : "V1");
    qelCliPrintLine(session, "Trap Host IP            : %u.%u.%u.%u", host >> 24,
                    (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
    qelCliPrintLine(session, "Trap Server Port        : %d", trap);
    qelCliPrintLine(session, "SNMP Server Port        : %d", agent);
    // Communities are secrets: never shown.
    CLI_EXT_WriteStrLine(session, "CommunityForRead        : ********");
    CLI_EXT_WriteStrLine(session, "CommunityForWrite       : ********");
    return 0;
}

int qelCliOnuInfoShow(CliSession* session, const char* ponText, int onu) {
    CliOnuAt at{};
    if (!qelCliReportOnu(session, ponText, onu, &at)) return 0;
    const std::uint8_t p = at.pon, o = at.onu;
    char text[65] = {};
    if (qelCliOnuRspFailed(session, qelOnuInfoGet(0, p, o, text))) return 0;
    qelCliPrintLine(session, "  onu description : %s\r\n", text);
    return 0;
}

int qelCliShowOltOpm(CliSession* session, int slot, int pon) {
    float temp = 0, volt = 0, bias = 0, tx = 0, rx = 0;
    // Only slot 1 is accepted; a bad slot, a bad PON and a failed optics read all print the same
    // error line.
    if (slot != 1 || pon < 1 || pon > ONU_PON_NUM ||
        qelOltOpticalPowerGet(0, std::uint8_t(pon - 1), nullptr, &temp, &volt, &bias, &tx, &rx) != 0) {
        qelCliPrintLine(session, "Error: Get slot %d olt %d optical info failed.\r\n", slot, pon);
        return 0;
    }
    qelCliTableRule(session, "");
    qelCliPrintLine(session, "  Temperature(C)                 : %7.2f", temp);
    qelCliPrintLine(session, "  Supply Voltage(V)              : %7.2f", volt);
    qelCliPrintLine(session, "  TX Bias current(mA)            : %7.2f", bias);
    qelCliPrintLine(session, "  TX power(dBm)                  : %7.2f", tx);
    // A receive power of exactly 0 or below -32 dBm prints a dash instead of a number.
    if (rx == 0.0f || rx < -32.0f)
        CLI_EXT_WriteStrLine(session, "  RX power(dBm)                  :       -");
    else
        qelCliPrintLine(session, "  RX power(dBm)                  : %7.2f", rx);
    qelCliTableRule(session, "");
    OltSfpInfo sfp{};
    // Without SFP data or with no module present the report ends here, so the per-ONU estimates
    // below are skipped too.
    if (qelOltSFPInfoGet(0, std::uint8_t(pon - 1), &sfp) != 0 || !sfp.present) return 0;
    qelCliPrintLine(session, "  Vendor                         : %s", sfp.vendorName);
    qelCliPrintLine(session, "  Product name                   : %s", sfp.partNumber);
    qelCliPrintLine(session, "  Version                        : %s", sfp.revision);
    qelCliPrintLine(session, "  Serial number                  : %s", sfp.serialNumber);
    qelCliTableRule(session, "");
    bool any = false;
    for (int onu = 0; onu < ONU_PER_PON; ++onu) {
        const auto p = std::uint8_t(pon - 1), o = std::uint8_t(onu);
        // Only online ONUs whose optical read succeeds are listed; the heading goes out with the
        // first of them.
        if (bind_state(onuCfg[p][o]) != ONU_BIND_ONLINE) continue;
        std::uint16_t otx = 0, orx = 0;
        if (qelOnuOpticalParameterGet(0, p, o, nullptr, nullptr, nullptr, &otx, &orx) != ONU_RSP_OK)
            continue;
        if (!any) CLI_EXT_WriteStrLine(session, "  ONU  RX power(dBm)");
        any = true;
        // The path loss is the OLT's transmit power minus the ONU's received power, and the
        // estimate is the ONU's transmit power less that loss: OLT tx 3.00, ONU rx -20.00 and ONU
        // tx 2.00 give a loss of 23.00 and an estimate of -21.00.
        const double loss = tx - dbm(orx);
        qelCliPrintLine(session, "  %-3d   %-7.2f", onu + 1, dbm(otx) - loss);
    }
    // The closing rule appears only when at least one ONU row was printed.
    if (any) qelCliTableRule(session, "");
    return 0;
}
