#pragma once

#include <string>

namespace ndirt
{

/** The runtime's own settings (the plug-in keeps none). Each comes from an
    environment variable or, failing that, from the settings file.

    Settings file: $NDIRT_SETTINGS, or $XDG_CONFIG_HOME/ndiruntime/settings.conf,
    or ~/.config/ndiruntime/settings.conf. Lines "key = value"; '#' starts a
    comment. It is read only when it is a regular file of at most 64 KiB,
    not reached through a symbolic link.

    - discovery_server ($NDIRT_DISCOVERY_SERVER): "host[:port]" of a discovery
      server (default port 5990) to find and announce sources across machines.
      Empty: none.
    - runtime_dir ($NDIRT_RUNTIME_DIR): the directory where the sources of
      this user on this machine announce themselves. Default
      $XDG_RUNTIME_DIR/ndiruntime, or /tmp/ndiruntime-<uid>.
    - stats_file ($NDIRT_STATS_FILE): a file the runtime rewrites about twice
      a second with the figures of its frame synchronisers (see StatsFile).
      Empty: none.
    - sender_address ($NDIRT_SENDER_ADDRESS): the dotted IPv4 address of this
      machine on which senders listen, and from which the runtime talks to its
      discovery server (so that the server announces the senders there).
      Empty: every address. */
struct Settings
{
    static constexpr int defaultDiscoveryPort = 5990;

    std::string discoveryServer;
    std::string runtimeDirectory;
    std::string statsFile;
    std::string senderAddress;

    static Settings load();
};

} // namespace ndirt
