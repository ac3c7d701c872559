#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rt
{
    /** A network namespace made by the test (`ip netns`), a "machine" of its
        own, deleted with everything in it on destruction. Where namespaces
        cannot be made (they need root or CAP_SYS_ADMIN), isReady() is false
        and whyNot() says why. */
    class NetworkNamespace
    {
    public:
        NetworkNamespace();
        ~NetworkNamespace();

        NetworkNamespace (const NetworkNamespace&) = delete;
        NetworkNamespace& operator= (const NetworkNamespace&) = delete;

        bool isReady() const               { return whyNotReady.empty(); }
        const std::string& whyNot() const  { return whyNotReady; }

        /** What runs a command inside: "ip netns exec NAME". */
        std::vector<std::string> commandPrefix() const  { return { "ip", "netns", "exec", name }; }

        /** Joins it to the namespace of this process by a veth pair. Returns
            the address of this side and that of the namespace's side; on
            failure, isReady() turns false. */
        std::pair<std::string, std::string> linkToHere();

        /** Deletes that link, as if a cable were pulled: nothing more passes,
            and neither side is told. */
        void cutLink();

        /** Makes every DNS lookup made inside hang: its resolv.conf names a
            nameserver whose packets vanish without an answer, and the resolver
            waits 30 s for each of its attempts. Checks that a lookup does hang;
            on failure, isReady() turns false. */
        void makeNameLookupsHang();

    private:
        bool shell (const std::string& command, const std::string& whyOnFailure);

        const std::string id;
        const std::string name;
        std::string whyNotReady;
    };
}
