/*
 * Reads the command line word by word: next() takes an option name and notes any inline value,
 * then value() or noValue() settles what that option takes. The parse functions turn values into
 * checked numbers, ports and host names, throwing UsageError that names the option.
 */
#include "gateway/base/OptionReader.h"

#include "gateway/base/HostName.h"

#include <charconv>

namespace gateway {

std::string OptionReader::next()
{
    // argv is read without an atEnd test, so atEnd() must be false before this is called.
    std::string_view word = m_argv[m_index++];
    m_inlineValue.reset();
    for (const auto& [shortForm, name] : m_shortForms) {
        if (word == shortForm) {
            m_name = name;
            return m_name;
        }
    }
    // A lone "--", or a single-dash word not registered as a short form, is refused here.
    if (word.size() < 3 || word.substr(0, 2) != "--") {
        throw UsageError("unexpected argument '" + std::string(word) + "'");
    }
    // The word is split at the first '=': "--port=8264" gives the name "--port" and the inline
    // value "8264", and "--port=" gives an empty one.
    auto equals = word.find('=');
    if (equals != std::string_view::npos) {
        m_inlineValue = std::string(word.substr(equals + 1));
        word = word.substr(0, equals);
    }
    m_name = std::string(word);
    return m_name;
}

std::string OptionReader::value()
{
    if (m_inlineValue) {
        return *m_inlineValue;
    }
    if (atEnd()) {
        throw UsageError(m_name + " needs a value");
    }
    // Without an inline value, the next word is taken as it is, even one that starts with "--".
    return m_argv[m_index++];
}

void OptionReader::noValue() const
{
    if (m_inlineValue) {
        throw UsageError(m_name + " takes no value");
    }
}

long long parseNumber(const std::string& option, std::string_view text, long long min,
                      long long max)
{
    long long number = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars accepts a leading minus, so the first-character test refuses "-5"; stop != end
    // refuses "12a", and "007" passes as 7.
    bool digitsOnly = !text.empty() && text.front() >= '0' && text.front() <= '9';
    if (!digitsOnly || error != std::errc() || stop != end || number < min || number > max) {
        throw UsageError(option + ": '" + std::string(text) + "' is not a whole number from " +
                         std::to_string(min) + " to " + std::to_string(max));
    }
    return number;
}

std::string parseHost(const std::string& option, std::string value)
{
    if (value.empty()) {
        throw UsageError(option + ": the address is empty");
    }
    // Checked when read, so that --check finds a name no lookup could find (a typo, a quote
    // left from a command line) rather than the first connect.
    const std::string fault = hostNameFault(value);
    if (!fault.empty()) {
        throw UsageError(option + ": '" + value + "' is no IPv4 address or host name: " + fault);
    }
    return value;
}

std::uint16_t parsePort(const std::string& option, std::string_view text, int lowest)
{
    // The cast keeps every value, as parseNumber has already bounded it to 65535.
    return static_cast<std::uint16_t>(parseNumber(option, text, lowest, 65535));
}

} // namespace gateway
