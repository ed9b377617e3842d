// The file the build's shared precompiled headers are made for (QuorvelOptions.cmake).
