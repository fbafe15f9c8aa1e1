#pragma once

#include <QImage>

namespace qo {

// The community server's logo, decoded once; 46 x 46 points. Empty when it does not decode.
const QImage& communityLogo();

}  // namespace qo
