#pragma once

#include "protocol/ReplyParsing.h"

// A view that looks a deck's field up by the protocol's own name.
inline bool plays(const ReplyFields& fields)
{
    return fields.count("status") && fields.at("status") == "play";
}
