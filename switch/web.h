// The web server: lighttpd under /opt/lighttpd, its content from the web
// archive /mnt/web.tar.bz2, run as a child of this process.
#pragma once

#include <cstdint>
#include <string>

// The most a web archive may unpack to: its files' bytes plus one 512-byte
// block for each member. The largest web image (2.5 MiB of bzip2) holds a
// tree of about 13 MiB.
constexpr std::uint64_t WEB_TREE_MAX = 64u << 20;

// Unpacks a web archive (unit path, a bzip2-compressed tar) into a fresh
// staging folder and moves its web_tmp/opt tree over /opt, merging with what
// is there. Nothing else of the archive is taken and nothing goes into /lib:
// an archive with any other member (see tar_extract) or one that unpacks past
// WEB_TREE_MAX is refused and /opt is left alone. Returns true, or false with `err` set. The web image upgrade
// installs through it as well.
bool qelWebArchiveInstall(const char* archive, std::string& err);

// The web image upgrade, in two steps. The first unpacks a checked web
// archive (unit path) into a fresh staging folder, taking its web_tmp/opt
// tree only, within the same limit, as qelWebArchiveInstall does; the tree must hold
// lighttpd/sbin/lighttpd as an executable regular file. Returns the staging
// folder (host path), or "" with `err` set and nothing left behind.
std::string qelWebImageStage(const char* archive, std::string& err);
// The second puts the running content's login files (also into /mnt) and the
// unit's own web files into the staged tree, replaces /opt with it by renames
// (the old tree aside, the new one in, the old one removed; never merged),
// restarts the web server and brings its community files up to date. The
// staging folder goes in any case. False with `err` set when /opt could not
// be replaced; it then stays as it was.
bool qelWebImageActivate(const std::string& staging, std::string& err);

// Starts /opt/lighttpd/sbin/lighttpd in the foreground (-D) with
// /opt/lighttpd/config/lighttpd.conf, as a child whose pid is kept; the
// libraries the archive brought (/opt/lib*) are on its library path; its
// output and errors go to /var/log/lighttpd.log. Returns 0, or 1 when it
// runs already or cannot be started.
int qelWebServerStart();

// Whether the web server started here runs (one that has ended is reaped).
bool qelWebServerRunning();

// Stops the web server started here: SIGTERM, then SIGKILL after 2 s on its
// pid. Returns 0, or 1 when none runs.
int qelWebServerStop();

// kpx_knet_init's web server step: when /mnt/web.tar.bz2 exists, installs it,
// puts the unit's own web files in place, starts the web server and brings
// its community files up to date, between its console lines.
void kpx_web_server_init();
