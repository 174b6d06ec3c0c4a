// The kit reads whatever comes back from the network: it must refuse, never crash or hang.
#include "answer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace nolt::kit;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    static const std::vector<PublicKey> keys = [] {
        std::vector<PublicKey> list;
        if (auto key = readPublicKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="))
            list.push_back(*key);
        return list;
    }();
    if (auto answer = readAnswer(body)) {
        readNumber(answer->expirationDate);
        readNumber(answer->leaseUntil);
        signedBy(keys, Asked{"a", "p", "k", "m", "0123456789abcdef"}, *answer);
    }
    readPublicKey(body);
    return 0;
}
