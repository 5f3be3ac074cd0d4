// The link block of an ONU's link file.
#include "config/onu_save.h"

#include "config/olt_save.h"
#include "onu/core/binding.h"
#include "onu/core/link_cfg.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"
#include "onu/core/template.h"

// Writes the link's SLA, MAC limit and encryption where they differ from the template, then its
// ACL rules.
void qelOnuCfgSaveLink(OnuCfgFile& f, const OnuCfgSaveCtx& c, const OnuLinkRecord& link, int n) {
    const OnuTemplate& t = *c.tpl;
    const LinkUpSla& up = link.upSla;
    const LinkDnSla& dn = link.dnSla;
    const bool upDiffers = up.fir != t.slaUpFir || up.cir != t.slaUpCir || up.pir != t.slaUpPir ||
                           up.weight != t.slaUpWeight;
    const bool dnDiffers =
        dn.pir != t.slaDnPir || dn.burst != t.slaDnBurst || dn.weight != t.slaDnWeight;
    // Encryption is on when any of the four bits at LINK_MARK_CRYPT_SHIFT is set.
    const bool encrypt = ((link.mark >> LINK_MARK_CRYPT_SHIFT) & 0xF) != 0;
    // Link 1 leaves out an SLA of zeros (never set); the other links write it.
    const bool first = n == 1;
    if (upDiffers && (!first || up.fir != 0 || up.cir != 0 || up.pir != 0))
        f.line("sla upstream %u %u %u %d", up.fir, up.cir, up.pir, up.weight);
    if (dnDiffers && (!first || dn.pir != 0 || dn.burst != 0 || dn.weight != 0))
        f.line("sla downstream %u %u %d", dn.pir, dn.burst, dn.weight);
    // Link 1 writes mac-limit before encrypt; the other links write encrypt first.
    if (first) {
        if (link.learnLimit != ONU_LINK_LEARN_LIMIT) f.line("mac-limit %d", link.learnLimit);
        if (encrypt) f.line("encrypt enable");
    } else {
        if (encrypt) f.line("encrypt enable");
        if (link.learnLimit != ONU_LINK_LEARN_LIMIT) f.line("mac-limit %d", link.learnLimit);
    }
    // Passes the file's onuHeader and blockOpen flags, so the olt, onu and link lines print before
    // the first rule only if nothing earlier wrote them.
    qelCliLinkAclSave(f.stream(), &link, &f.onuHeader, &f.blockOpen, c.pon + 1, c.onu + 1, n);
}
