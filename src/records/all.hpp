// Every record of the program with its JSON form (see json/record.hpp for the rules).
#pragma once

#include "records/api_key.hpp"
#include "records/conversation.hpp"
#include "records/desktop.hpp"
#include "records/remote.hpp"
#include "records/services.hpp"
#include "records/transcription.hpp"
#include "records/user.hpp"
#include "records/user_preferences.hpp"
#include "records/vocabulary.hpp"
