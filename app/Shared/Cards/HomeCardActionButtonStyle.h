#pragma once

// The looks of a card's action button.
enum class HomeCardActionButtonStyle { primary, ghost, danger };
