// The web module's registration: the readers in the reader factory, the single sign-on browser,
// the profiles' release and the web page text in TWebModule. The module's entry point calls it
// when the program loads the module; a program that links the module's code calls it itself.
#pragma once

void RegisterWebModule();
