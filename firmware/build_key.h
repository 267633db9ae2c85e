// The public half of the key that signed this build's shipped package, compiled into the
// utilities, which trust it. A development key made in the build tree, or the release key
// named to CMake (QX_SIGNING_KEY).
#pragma once
#include "package/signature_crypto.h"

const PublicKey& BuildPublicKey();
