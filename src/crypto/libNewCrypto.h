#pragma once
// The cryptographic core in one include: GOST 28147-89, GOST R 34.11-94, GOST R 34.10-94 on hex
// texts with success flags, and the key generator behind them.

#include "crypto/NewRnd32.h"
#include "crypto/gost_cipher.h"
#include "crypto/gost_hash.h"
#include "crypto/gost_params.h"
#include "crypto/gost_sign.h"
