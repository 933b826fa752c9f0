// The source each precompiled-header group compiles its header with.
