# Embeds the recordings and the background picture into the program: a host
# tool writes them as constant arrays into a generated Images unit, which is
# written again whenever one of the files changes.

# In the order in which the instrument-key table first selects them.
set (ZEVO4_RECORDINGS
    surdo bdrum tamborim pandeiro1 pandeiro2 panhi panlow shaker cuica1 cuica2
    hh cajon2 claps reco repique triloop surdob caixa agogo1 agogo2
    atabaq timbal panlow2 openh congao congac bongol bongoh castan snare
    casc clave cowguiro guiro alfaia bdixexa crash hhhigh hhixexa hhbaiao
    cmar caloop madeira agocapo agofun agoixe agomar aguidavi1 aguidavi2 apito
    apito2 bongohi cajon1 cajon3 zab1 zab2 prato pancap choc clap2
    sdsamba)

set (ZEVO4_RESOURCE_FILES)
foreach (stem IN LISTS ZEVO4_RECORDINGS)
    list (APPEND ZEVO4_RESOURCE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/${stem}.wav)
endforeach()
list (APPEND ZEVO4_RESOURCE_FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/sambabackpan.png)

add_executable (ResourceEmbedder resources/embed/ResourceEmbedder.cpp)

set (ZEVO4_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources/generated)
file (MAKE_DIRECTORY ${ZEVO4_GENERATED_DIR})

add_custom_command (
    OUTPUT ${ZEVO4_GENERATED_DIR}/Images.h ${ZEVO4_GENERATED_DIR}/Images.cpp
    COMMAND ResourceEmbedder ${ZEVO4_GENERATED_DIR} ${ZEVO4_RESOURCE_FILES}
    DEPENDS ResourceEmbedder ${ZEVO4_RESOURCE_FILES}
    COMMENT "Embedding the recordings and the picture"
    VERBATIM)

target_sources (Zevo4 PRIVATE ${ZEVO4_GENERATED_DIR}/Images.cpp ${ZEVO4_GENERATED_DIR}/Images.h)
target_include_directories (Zevo4 PUBLIC ${ZEVO4_GENERATED_DIR})
