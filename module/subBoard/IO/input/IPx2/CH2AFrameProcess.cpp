/*
 * Puts the handlers of the camera and IP-card commands into the object factory under their class
 * names. Each object at namespace scope does its work in its constructor, during static
 * initialisation and before any command is handled. Within one source file such objects are built
 * in the order they are declared, so the order of the lines is the order of registration.
 */
#include "module/subBoard/IO/input/IPx2/CH2AFrameProcess.h"

#include "core/interface/CObjectFactory.h"

// The camera and IP-card handlers register in this order; the hosts' tools list them so.
namespace {
// The order is not numeric: 006707 comes before 006702, so sorting these lines would change the
// registration order.
CObjectFactory::Register1<CHostToArmFrame006707> s_register006707("CHostToArmFrame006707");
CObjectFactory::Register1<CHostToArmFrame006702> s_register006702("CHostToArmFrame006702");
CObjectFactory::Register1<CHostToArmFrame006708> s_register006708("CHostToArmFrame006708");
CObjectFactory::Register1<CHostToArmFrame006703> s_register006703("CHostToArmFrame006703");
CObjectFactory::Register1<CHostToArmFrame006704> s_register006704("CHostToArmFrame006704");
CObjectFactory::Register1<CHostToArmFrame006709> s_register006709("CHostToArmFrame006709");
CObjectFactory::Register1<CHostToArmFrame006705> s_register006705("CHostToArmFrame006705");
CObjectFactory::Register1<CHostToArmFrame006706> s_register006706("CHostToArmFrame006706");
CObjectFactory::Register1<CHostToArmFrame046001> s_register046001("CHostToArmFrame046001");
CObjectFactory::Register1<CHostToArmFrame046002> s_register046002("CHostToArmFrame046002");
CObjectFactory::Register1<CHostToArmFrame046010> s_register046010("CHostToArmFrame046010");
// Here too the numbers jump, with 04e006 and 04e007 ahead of 04e003.
CObjectFactory::Register1<CHostToArmFrame04e006> s_register04e006("CHostToArmFrame04e006");
CObjectFactory::Register1<CHostToArmFrame04e007> s_register04e007("CHostToArmFrame04e007");
CObjectFactory::Register1<CHostToArmFrame04e003> s_register04e003("CHostToArmFrame04e003");
CObjectFactory::Register1<CHostToArmFrame04e008> s_register04e008("CHostToArmFrame04e008");
CObjectFactory::Register1<CHostToArmFrame04e004> s_register04e004("CHostToArmFrame04e004");
CObjectFactory::Register1<CHostToArmFrame04e005> s_register04e005("CHostToArmFrame04e005");
}  // namespace
