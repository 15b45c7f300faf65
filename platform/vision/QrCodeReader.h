#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <vector>

class QImage;

namespace qv::vision {

// The payload texts of every QR code in `image` (other symbologies are not looked for), in the
// order the decoder found them, each exactly as encoded. An empty list when there is none; an
// error only when the decoder itself failed.
Result<std::vector<QString>> readQrCodes(const QImage &image);

} // namespace qv::vision
