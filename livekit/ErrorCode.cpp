/*
 * Converts between ErrorCode and qv::Error, checking the domain because another domain's numbers
 * may coincide with these codes.
 */
#include "livekit/ErrorCode.h"

namespace livekit {

qv::Error makeError(ErrorCode code, const QString &message)
{
    return {kErrorDomain, static_cast<std::int64_t>(code), message};
}

ErrorCode errorCode(const qv::Error &error)
{
    return error.domain == kErrorDomain ? static_cast<ErrorCode>(error.code) : ErrorCode::Unknown;
}

} // namespace livekit
