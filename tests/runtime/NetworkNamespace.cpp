/*
 * Builds and removes a test network namespace by running `ip` commands through std::system. Each
 * setup step goes through shell(), which runs nothing once an earlier step has failed and keeps
 * that first step's reason in whyNotReady, so isReady() reports the first cause. The namespace
 * name, the veth link names and the subnet all come from one id. The destructor deletes the
 * namespace and its resolver directory however far setup got.
 */
#include "NetworkNamespace.h"

#include <atomic>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace rt
{
    namespace
    {
        std::string nextId()
        {
            static std::atomic<int> counter { 0 };
            // Process id modulo 100000, then the counter's last digit: pid 123456 with counter 3
            // gives "234563".
            return std::to_string (getpid() % 100000) + std::to_string (counter++ % 10);
        }

        // `ip netns exec` uses files in this directory in place of the host's /etc files for
        // commands in the namespace, which is how makeNameLookupsHang swaps resolv.conf.
        std::string resolverDirectory (const std::string& name)  { return "/etc/netns/" + name; }
    }

    NetworkNamespace::NetworkNamespace()
        : id (nextId()),
          name ("ndirt" + id)
    {
        if (shell ("ip netns add " + name + " 2>/dev/null",
                   "network namespaces are not permitted here (ip netns add failed): needs root or CAP_SYS_ADMIN"))
            shell ("ip netns exec " + name + " ip link set lo up", "cannot set up the namespace's loopback");
    }

    NetworkNamespace::~NetworkNamespace()
    {
        // Deleting the namespace deletes the links in it, and the other end of
        // each veth pair with them.
        std::system (("ip netns del " + name + " 2>/dev/null; rm -rf " + resolverDirectory (name)).c_str());
    }

    bool NetworkNamespace::shell (const std::string& command, const std::string& whyOnFailure)
    {
        // After a failure, later steps are skipped, so the first reason is never overwritten.
        if (! isReady())
            return false;

        const int status = std::system (command.c_str());

        if (status != 0)
            whyNotReady = whyOnFailure;

        return status == 0;
    }

    std::pair<std::string, std::string> NetworkNamespace::linkToHere()
    {
        const std::string here = "ndva" + id, there = "ndvb" + id;
        // Third octet from the id, e.g. 234563 % 250 = 63 gives "10.213.63.", with .1 on this side
        // and .2 inside.
        const std::string subnet = "10.213." + std::to_string (std::stoi (id) % 250) + ".";
        const std::string inside = "ip netns exec " + name + " ";

        // One shell call joined by &&: the first failing step stops the rest, and a single reason
        // covers every step.
        const bool linked = shell ("ip link add " + here + " type veth peer name " + there
                                   + " && ip link set " + there + " netns " + name
                                   + " && ip addr add " + subnet + "1/24 dev " + here + " && ip link set " + here + " up"
                                   + " && " + inside + "ip addr add " + subnet + "2/24 dev " + there
                                   + " && " + inside + "ip link set " + there + " up",
                                   "could not create a veth pair between namespaces");

        if (! linked)
            return {};

        return { subnet + "1", subnet + "2" };
    }

    void NetworkNamespace::cutLink()
    {
        // Deleting this end also removes its peer inside the namespace.
        shell ("ip link del ndva" + id, "could not delete the veth pair");
    }

    void NetworkNamespace::makeNameLookupsHang()
    {
        // A nameserver on a link of the namespace's own, whose hardware
        // address is fixed so that nothing asks for it: the packets go out
        // and nothing ever answers, not even with an error.
        const std::string inside = "ip netns exec " + name + " ";

        shell (inside + "ip link add ndqa" + id + " type veth peer name ndqb" + id
               + " && " + inside + "ip addr add 192.0.2.1/24 dev ndqa" + id
               + " && " + inside + "ip link set ndqa" + id + " up && " + inside + "ip link set ndqb" + id + " up"
               + " && " + inside + "ip neigh add 192.0.2.53 lladdr 02:00:00:00:00:35 dev ndqa" + id + " nud permanent"
               + " && mkdir -p " + resolverDirectory (name)
               + " && printf 'nameserver 192.0.2.53\\noptions timeout:30 attempts:5\\n' > " + resolverDirectory (name) + "/resolv.conf",
               "could not give the namespace a nameserver that never answers");

        // `timeout` ends a lookup that hangs with status 124.
        const int status = isReady() ? std::system ((inside + "timeout 1 getent hosts lookup.ndirt-test.example").c_str()) : 0;

        // Only status 124 counts as a hang; a lookup that answers or fails within the second does
        // not.
        if (isReady() && ! (WIFEXITED (status) && WEXITSTATUS (status) == 124))
            whyNotReady = "a name lookup inside the namespace did not hang";
    }
}
