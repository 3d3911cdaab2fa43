#pragma once

#include <string>
#include <string_view>

namespace gateway {

// Why text is neither a host name that a lookup could find nor a dotted IPv4 address; empty
// when it is one of them. A host name: at most 253 characters (one trailing dot allowed and not
// counted), labels of 1 to 63 letters, digits and hyphens, none beginning or ending with a
// hyphen. Numbers and dots alone are an IPv4 address or nothing, as a resolver would read
// "10.1.2" or "010.1.2.3" as some other address. IPv6 literals are refused: the link is IPv4.
std::string hostNameFault(std::string_view text);

} // namespace gateway
