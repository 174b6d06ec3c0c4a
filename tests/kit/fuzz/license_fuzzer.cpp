// A license file comes from whoever hands it to the customer: the reader must refuse, never crash or hang.
#include "answer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace nolt::kit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<PublicKey> keys = [] {
        std::vector<PublicKey> list;
        if (auto key = readPublicKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="))
            list.push_back(*key);
        return list;
    }();
    if (auto license = readLicense(text)) {
        licensedBy(keys, Asked{license->account, license->program, license->key, license->machine, {}},
                   *license);
        licensedBy(keys, Asked{"a", "p", "k", "m", {}}, *license);
    }
    return 0;
}
