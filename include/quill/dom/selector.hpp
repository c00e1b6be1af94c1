// The selector engine: selector text -> tokens -> Selector, and matching against a tree.
#pragma once
